#include "model_testutil.h"

#include "model/textfile.h"

namespace model::testutil {

QByteArray cp1251(const QString &text)
{
    return toWindows1251(text);
}

} // namespace model::testutil
