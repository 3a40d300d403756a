/*
 * Maps Windows language identifiers to their three-letter abbreviations and the locale names used
 * for Qt's own translations. The language module code uses the abbreviation to name its files and
 * the locale name to find toolkit translations. Lookups return pointers into a constant table in
 * an unnamed namespace, so they stay valid for the whole run.
 */
#include "TLanguageTable.h"

#include <iterator>

namespace {

// Sorted by identifier. The abbreviations are those Windows gives as the
// abbreviated language name of each identifier.
constexpr TLanguageInfo Languages[] = {
    {1025, "ARA", "ar_SA"}, {1026, "BGR", "bg_BG"},      {1027, "CAT", "ca_ES"},
    {1028, "CHT", "zh_TW"}, {1029, "CSY", "cs_CZ"},      {1030, "DAN", "da_DK"},
    {1031, "DEU", "de_DE"}, {1032, "ELL", "el_GR"},      {1033, "ENU", "en_US"},
    {1034, "ESP", "es_ES"}, {1035, "FIN", "fi_FI"},      {1036, "FRA", "fr_FR"},
    {1037, "HEB", "he_IL"}, {1038, "HUN", "hu_HU"},      {1039, "ISL", "is_IS"},
    {1040, "ITA", "it_IT"}, {1041, "JPN", "ja_JP"},      {1042, "KOR", "ko_KR"},
    {1043, "NLD", "nl_NL"}, {1044, "NOR", "nb_NO"},      {1045, "PLK", "pl_PL"},
    {1046, "PTB", "pt_BR"}, {1048, "ROM", "ro_RO"},      {1049, "RUS", "ru_RU"},
    {1050, "HRV", "hr_HR"}, {1051, "SKY", "sk_SK"},      {1052, "SQI", "sq_AL"},
    {1053, "SVE", "sv_SE"}, {1054, "THA", "th_TH"},      {1055, "TRK", "tr_TR"},
    {1057, "IND", "id_ID"}, {1058, "UKR", "uk_UA"},      {1059, "BEL", "be_BY"},
    {1060, "SLV", "sl_SI"}, {1061, "ETI", "et_EE"},      {1062, "LVI", "lv_LV"},
    {1063, "LTH", "lt_LT"}, {1065, "FAR", "fa_IR"},      {1066, "VIT", "vi_VN"},
    {1067, "HYE", "hy_AM"}, {1068, "AZE", "az_Latn_AZ"}, {1069, "EUQ", "eu_ES"},
    {1071, "MKI", "mk_MK"}, {1078, "AFK", "af_ZA"},      {1079, "KAT", "ka_GE"},
    {1081, "HIN", "hi_IN"}, {1086, "MSL", "ms_MY"},      {1087, "KKZ", "kk_KZ"},
    {1089, "SWK", "sw_KE"}, {1091, "UZB", "uz_Latn_UZ"}, {1110, "GLC", "gl_ES"},
    {2052, "CHS", "zh_CN"}, {2055, "DES", "de_CH"},      {2057, "ENG", "en_GB"},
    {2058, "ESM", "es_MX"}, {2060, "FRB", "fr_BE"},      {2067, "NLB", "nl_BE"},
    {2068, "NON", "nn_NO"}, {2070, "PTG", "pt_PT"},      {2074, "SRL", "sr_Latn_RS"},
    {3076, "ZHH", "zh_HK"}, {3079, "DEA", "de_AT"},      {3081, "ENA", "en_AU"},
    {3082, "ESN", "es_ES"}, {3084, "FRC", "fr_CA"},      {3098, "SRB", "sr_Cyrl_RS"},
    {4100, "ZHI", "zh_SG"}, {4105, "ENC", "en_CA"},      {4108, "FRS", "fr_CH"},
    {5129, "ENZ", "en_NZ"}, {6153, "ENI", "en_IE"},
};

} // namespace

const TLanguageInfo* FindLanguage(int langID)
{
    // A linear scan; identifiers absent from the table, such as 1047 or 1056, fall through to
    // nullptr.
    for (const TLanguageInfo& info : Languages)
        if (info.LangID == langID)
            return &info;
    // Callers treat nullptr as an unknown language: LoadLanguageModule then installs nothing.
    return nullptr;
}

QString LanguageAbbreviation(int langID)
{
    const TLanguageInfo* info = FindLanguage(langID);
    // 1049 gives "RUS", and 1047 gives an empty string because it has no entry.
    return info ? QString::fromLatin1(info->Abbreviation) : QString();
}
