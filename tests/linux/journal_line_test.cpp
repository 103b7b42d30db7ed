// A journal line is one entry: what a peer or a file put into its text cannot begin an
// entry of its own with a priority of its choosing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "diagnostics/operator_event.h"

namespace {

// Standard error goes to a scratch file while the journal is in use; the file's text.
std::string JournalTextOf(EventPriority priority, const char* text) {
    char path[] = "/tmp/journal-line-XXXXXX";
    int file = mkstemp(path);
    EXPECT_GE(file, 0);
    std::fflush(stderr);
    int kept = dup(2);
    dup2(file, 2);
    UseJournal(true, false);
    WriteJournalLine(priority, text);
    UseJournal(false, false);
    std::fflush(stderr);
    dup2(kept, 2);
    close(kept);
    std::string written;
    char buffer[512];
    lseek(file, 0, SEEK_SET);
    for (ssize_t got; (got = read(file, buffer, sizeof(buffer))) > 0;) written.append(buffer, got);
    close(file);
    unlink(path);
    return written;
}

TEST(JournalLine, ControlsInsideTheTextStayInsideItsOneLine) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"plain words", "<4>plain words\n"},
        {"role Operator\n<3>forged failure", "<4>role Operator <3>forged failure\n"},
        {"carriage\rreturn and\ttab", "<4>carriage return and tab\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(JournalTextOf(EventPriority::kWarning, c.text), c.line) << c.text;
}

}  // namespace
