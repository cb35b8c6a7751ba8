// The main of every screenshot test program: one application for the whole
// program, made before the first test and kept to the end. A test never
// makes its own: each application connects to the X server anew, and one
// made after another has gone may find the server still busy with that
// disconnection.
#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <utility>

namespace {

// Every test starts with the style the application started with, whatever
// the test before it chose, so that no test's screen depends on the order.
class StyleRestorer : public ::testing::EmptyTestEventListener {
public:
    explicit StyleRestorer(QString name) : name(std::move(name)) {}
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (QApplication::style()->objectName().compare(name, Qt::CaseInsensitive) != 0)
            QApplication::setStyle(QStyleFactory::create(name));
    }

private:
    QString name;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new StyleRestorer(QApplication::style()->objectName()));
    return RUN_ALL_TESTS();
}
