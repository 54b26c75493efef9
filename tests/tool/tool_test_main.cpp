// Main of the tool's tests: the tool's own application object on the off-screen platform
// (unless another is chosen) for all tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tool/tool_application.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    mfp::tool::ToolApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
