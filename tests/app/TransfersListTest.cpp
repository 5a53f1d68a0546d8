// The entries that send files to the phone, over a recording sender and a scripted chooser.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/AppState.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

// Created on first use and never deleted. The argument count and array are static because
// QCoreApplication keeps referring to them for as long as it lives.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "transfers_list_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

TEST(TransfersList, TheChosenFilesAreSentInTheChoosersOrderAndADismissedChooserSendsNothing) {
    application();
    testing::TemporaryHome home;
    const std::vector<std::vector<std::filesystem::path>> choices = {
        {"/tmp/b.txt", "/tmp/a.jpg", "/tmp/c d.pdf"},
        {},  // dismissed
        {"/tmp/one"},
    };
    for (const auto& chosen : choices) {
        std::vector<std::filesystem::path> sent;
        int choosers = 0;
        // These callbacks capture sent and choosers by reference; both are declared before the
        // state, so they outlive it in each round.
        AppState::Dependencies dependencies;
        dependencies.transfers.sendFileToPhone = [&](const std::filesystem::path& file) {
            sent.push_back(file);
        };
        dependencies.transfers.pickFiles = [&](QWidget*) {
            ++choosers;
            return chosen;
        };
        AppState state(std::move(dependencies));
        state.pickAndSendFileToPhone();
        EXPECT_EQ(choosers, 1);
        // Vector comparison covers order as well as content: b.txt must come before a.jpg,
        // unsorted. For the dismissed chooser both sides are empty.
        EXPECT_EQ(sent, chosen);
        // Holds in the rounds that send files too, as the recording sender sets no status.
        EXPECT_FALSE(state.lastTransferStatus.get().has_value()) << "a dismissed chooser reports nothing";
    }
}

}  // namespace
}  // namespace daverost
