#include "engine/campaign/run_gate.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Events in order, separated by spaces: out0 / back0 (line 0 out, back in),
// fail (a path failure), verdict, refused / written / gaveup (a row or a
// checkpoint refused, then written or given up), full / room / stopped (a
// recording found no room; the wait ended with room or by a stop).
struct Row {
    const char* name;
    int lines;
    const char* events;
    std::vector<std::string> said;   // what the operator was told, in order
    bool open;
    bool paused;
};

const std::string kPause = "⚠️ 回線エラー: X。回線の復旧を待っています。";
const std::string kBack = "✅ 回線が復旧しました。架電を再開します。";
const std::string kRefused = "refused";
const std::string kWritten = "✅ 書き込めるようになりました。架電を再開します。";
const std::string kRoom = "✅ ディスクに空きができました。架電を再開します。";

std::vector<std::string> run(RunGate& gate, const std::string& events)
{
    std::vector<std::string> said;
    auto say = [&](const std::optional<std::string>& line) {
        if (line)
            said.push_back(*line);
    };
    std::istringstream in(events);
    for (std::string e; in >> e;) {
        if (e.starts_with("out"))
            say(gate.line_out(std::stoi(e.substr(3)), "X"));
        else if (e.starts_with("back"))
            gate.line_back(std::stoi(e.substr(4)));
        else if (e == "fail")
            say(gate.path_failure("X"));
        else if (e == "verdict")
            say(gate.verdict());
        else if (e == "refused")
            say(gate.write_refused(kRefused));
        else if (e == "written")
            say(gate.write_done());
        else if (e == "gaveup")
            gate.write_given_up();
        else if (e == "full")
            say(gate.disk_full() ? std::optional<std::string>("full") : std::nullopt);
        else if (e == "room")
            say(gate.disk_wait_ended(true));
        else if (e == "stopped")
            say(gate.disk_wait_ended(false));
        else
            ADD_FAILURE() << "no such event: " << e;
    }
    return said;
}

TEST(RunGate, PausesAndRecoveriesAreSaidOnce)
{
    const std::vector<Row> rows = {
        {"A new run is open", 2, "", {}, true, false},
        {"One line of two out: the other calls", 2, "out0", {}, true, false},
        {"Every line out pauses", 2, "out0 out1", {kPause}, false, true},
        {"A line out twice counts once", 2, "out0 out0", {}, true, false},
        {"A line back opens; recovered only at a verdict", 2, "out0 out1 back1", {kPause}, true, false},
        {"A verdict after the pause says the recovery", 2, "out0 out1 back1 verdict", {kPause, kBack}, true, false},
        {"A verdict without a pause says nothing", 1, "verdict", {}, true, false},
        {"Two path failures in a row go on", 2, "fail fail", {}, true, false},
        {"Three path failures in a row pause", 2, "fail fail fail", {kPause}, false, true},
        {"A verdict breaks the streak", 2, "fail fail verdict fail", {}, true, false},
        {"A fourth failure says nothing more", 2, "fail fail fail fail", {kPause}, false, true},
        {"A line back lifts the streak's pause", 2, "fail fail fail back0", {kPause}, true, false},
        {"The streak's pause, then every line out: said once", 2, "fail fail fail out0 out1", {kPause}, false, true},
        {"Every line out, then the streak: said once", 1, "out0 fail fail fail", {kPause}, false, true},
        {"A run without lines never pauses for its lines", 0, "out0", {}, true, false},
        {"A refused row holds the run without a pause", 2, "refused", {kRefused}, false, false},
        {"Two refused: said once, written again when both are", 2, "refused refused written written",
         {kRefused, kWritten}, true, false},
        {"One of two written still holds", 2, "refused refused written", {kRefused}, false, false},
        {"A refusal after the recovery is said again", 2, "refused written refused", {kRefused, kWritten, kRefused},
         false, false},
        {"A row given up at a stop holds no more", 2, "refused gaveup", {kRefused}, true, false},
        {"A full disk holds the run, said once", 2, "full full", {"full"}, false, false},
        {"Room again opens and says so", 2, "full room", {"full", kRoom}, true, false},
        {"A stop ends the wait for room in silence", 2, "full stopped", {"full"}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunGate gate;
        gate.new_run(row.lines);
        EXPECT_EQ(run(gate, row.events), row.said);
        EXPECT_EQ(gate.open(), row.open);
        EXPECT_EQ(gate.paused(), row.paused);
    }
}

// A new run forgets the last one's pause, streak and waiting rows.
TEST(RunGate, NewRunStartsAfresh)
{
    RunGate gate;
    gate.new_run(1);
    run(gate, "out0 fail fail refused full");
    gate.new_run(1);
    EXPECT_TRUE(gate.open());
    EXPECT_FALSE(gate.paused());
    EXPECT_EQ(run(gate, "fail fail"), std::vector<std::string>{});
    EXPECT_EQ(run(gate, "verdict"), std::vector<std::string>{});
}

} // namespace
