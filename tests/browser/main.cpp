// The browser tests share one application object, the default settings and
// a message file whose text n is "m<n>".
#include "BrowserTestUtil.h"
#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"

#include "testsupport.h"

#include <QApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace {
QString messagePath;
}

namespace browsertest {
void restoreDefaults()
{
    setDefaultsWithoutConverter();
    MessageCatalog::loadFile(messagePath);
}

void reloadMessages()
{
    MessageCatalog::loadFile(messagePath);
}
} // namespace browsertest

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    testsupport::TempDir dir;
    std::string text;
    for (int n = 1; n < 900; ++n)
        text += "#" + std::to_string(n) + "\nm" + std::to_string(n) + "\n";
    testsupport::writeFile(dir.file("test.msg"), text);
    messagePath = QString::fromStdString(dir.file("test.msg"));
    browsertest::restoreDefaults();
    return RUN_ALL_TESTS();
}
