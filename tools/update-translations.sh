#!/usr/bin/env bash
# Refreshes the .ts sources in translations/ from the texts in the code,
# keeping every translation already made. Texts new to the English module are
# listed at the end: translate them in translations/volmark_en.ts (Qt
# Linguist or any text editor). The Russian module maps every text to itself;
# this script fills that in.
set -euo pipefail
cd "$(dirname "$0")/.."
LUPDATE=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
common=(-silent -no-obsolete -locations none -source-language ru_RU)
"$LUPDATE" "${common[@]}" -target-language en_US src -ts translations/volmark_en.ts
"$LUPDATE" "${common[@]}" -target-language ru_RU src -ts translations/volmark_ru.ts
python3 tools/translations.py identity translations/volmark_ru.ts
python3 tools/translations.py unfinished translations/volmark_en.ts
