#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;

TEST(MessageBox, InstalledHandlerReceivesEveryTextAndCanBeRestored) {
    std::vector<std::string> shown;
    MessageBoxHandler previous =
        SetMessageBoxHandler([&](const std::string& text) { shown.push_back(text); });
    AfxMessageBox("first");
    AfxMessageBox("second");
    MessageBoxHandler mine = SetMessageBoxHandler(std::move(previous));

    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(mine);
    mine("third");
    EXPECT_EQ(shown.back(), "third");  // the handler handed back is the one installed
}

TEST(MessageBox, WithoutHandlerTextGoesToStandardError) {
    MessageBoxHandler previous = SetMessageBoxHandler({});
    testing::internal::CaptureStderr();
    AfxMessageBox("Enter a number.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Enter a number.\n");
    SetMessageBoxHandler(std::move(previous));
}
