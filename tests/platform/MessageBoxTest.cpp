/*
 * Checks where message texts go: to the installed handler, or to standard error when there is
 * none. SetMessageBoxHandler() swaps handlers and hands back the one before, so each test keeps
 * that and puts it back at its end.
 */
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;

TEST(MessageBox, InstalledHandlerReceivesEveryTextAndCanBeRestored) {
    std::vector<std::string> shown;
    std::vector<std::string> details;
    MessageBoxHandler previous =
        SetMessageBoxHandler([&](const std::string& text, const std::string& detail) {
            shown.push_back(text);
            details.push_back(detail);
        });
    AfxMessageBox("first");
    AfxMessageBox("second", "why");
    // The handler refers to the local vectors, so it has to be taken out before they go out of
    // scope.
    MessageBoxHandler mine = SetMessageBoxHandler(std::move(previous));

    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(details, (std::vector<std::string>{"", "why"}));
    ASSERT_TRUE(mine);
    mine("third", "");
    EXPECT_EQ(shown.back(), "third");  // the handler handed back is the one installed
}

TEST(MessageBox, WithoutHandlerTextGoesToStandardError) {
    MessageBoxHandler previous = SetMessageBoxHandler({});
    testing::internal::CaptureStderr();
    AfxMessageBox("Enter a number.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Enter a number.\n");
    testing::internal::CaptureStderr();
    // The detail follows on a line of its own; with no detail, as above, no blank line is written.
    AfxMessageBox("Enter a number.", "Ramp Rate (%) has to be a number");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Enter a number.\nRamp Rate (%) has to be a number\n");
    SetMessageBoxHandler(std::move(previous));
}
