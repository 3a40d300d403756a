/*
 * Rethrows the stored exception to find its type; EVolmarkError must be caught before
 * std::exception, which it derives from, so Message() wins.
 */
#include "common/TErrors.h"

QString ErrorMessageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EVolmarkError& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
