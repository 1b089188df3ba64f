// What a node tells its board on the report pipe: typed reports, one line each, whole in any split.
#include "link_socket/node_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace frundak::console::link {
namespace {

std::vector<NodeReport> Decode(const std::vector<std::string>& pieces) {
    ReportDecoder decoder;
    std::vector<NodeReport> out;
    for (const std::string& piece : pieces) decoder.Feed(piece, out);
    return out;
}

TEST(NodeReports, ReadBackAsTheyWereSentInAnySplit) {
    const std::vector<NodeReport> sent = {
        {ReportKind::Took, {}}, {ReportKind::Authenticated, {}}, {ReportKind::Caller, "Ann \x84rger"}};
    std::string bytes;
    for (const NodeReport& report : sent) bytes += EncodeReport(report);
    EXPECT_EQ(bytes, "took\nauthenticated\ncaller Ann \x84rger\n");  // the pipe's words, one line a report
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        EXPECT_EQ(Decode({bytes.substr(0, split), bytes.substr(split)}), sent) << split;
    }
    std::vector<std::string> bytewise;
    for (char ch : bytes) bytewise.emplace_back(1, ch);
    EXPECT_EQ(Decode(bytewise), sent);
}

// A line the board does not know is no report, nor is the rest of one too long to be one, nor a report
// not yet ended: nothing is taken by a prefix or guessed.
TEST(NodeReports, DropWhatIsNoWholeReport) {
    const std::string tooLong = "caller " + std::string(kLongestReport, 'x');
    EXPECT_TRUE(
        Decode({"tookx\n", "took it\n", "authenticated \n", "callers\n", "caller\n", "took"}).empty());
    // A long line's tail is never read as a report of its own.
    EXPECT_EQ(Decode({tooLong, "\ntook\n"}), (std::vector<NodeReport>{{ReportKind::Took, {}}}));
    EXPECT_EQ(Decode({tooLong + "took\n", "took\n"}), (std::vector<NodeReport>{{ReportKind::Took, {}}}));
    // A name cannot end its line early and make a second report.
    EXPECT_EQ(Decode({EncodeReport({ReportKind::Caller, "Eve\ntook"})}),
              (std::vector<NodeReport>{{ReportKind::Caller, "Eve?took"}}));
}

TEST(NodeReports, GoThroughAPipeWhole) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_TRUE(SendReport(fds[1], {ReportKind::Caller, "Bob"}));
    close(fds[1]);
    char buffer[64];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    ASSERT_GT(got, 0);
    EXPECT_EQ(Decode({std::string(buffer, static_cast<std::size_t>(got))}),
              (std::vector<NodeReport>{{ReportKind::Caller, "Bob"}}));
    EXPECT_FALSE(SendReport(-1, {ReportKind::Took, {}}));
}

}  // namespace
}  // namespace frundak::console::link
