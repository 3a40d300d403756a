#include "TBatchRun.h"

int RunBatch(const QString& name)
{
    // Placeholder until the unattended run lands: it ends at once.
    Q_UNUSED(name);
    return 0;
}
