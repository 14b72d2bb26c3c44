#include <gtest/gtest.h>

#include <QApplication>

#include "common/NumberText.h"
#include "tests/ui/UiRig.h"

namespace kestrane::test {

std::string Regional(std::string text) {
    for (char& c : text)
        if (c == '.') c = RegionalDecimalSeparator();
    return text;
}

}  // namespace kestrane::test

int main(int argc, char** argv) {
    // The windows are never meant to appear on a desktop while tests run, also when the
    // test list is read at build time.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
