// system: the command's exit status (also for a command killed by a signal),
// and output written before the call reaching its destination before the
// command's own output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "builtins/system.h"
#include "call.h"
#include "output/output.h"

namespace orvik {
namespace {

using namespace test;

TEST(System, ReturnsTheExitStatus) {
    init_variables();
    run_cases({
        {BI(bi_system), {S("exit 0")}, I(0)},
        {BI(bi_system), {S("exit 3")}, I(3)},
        {BI(bi_system), {S("true && exit 255")}, I(255)},
        {BI(bi_system), {S("")}, I(0)},
        {BI(bi_system), {S("no-such-command-here 2>/dev/null")}, I(127)},
        {BI(bi_system), {S("kill -9 $$")}, I(kSignalStatusBase + 9)},
        {BI(bi_system), {S(std::string("exit 4\0; exit 5", 15))}, I(4)},  // ends at the NUL
    });
}

TEST(System, EarlierOutputComesBeforeTheCommandsOutput) {
    init_variables();
    std::string path = "/tmp/orvik-system-" + std::to_string(::getpid()) + ".txt";
    std::remove(path.c_str());
    // Appending, as the command does, so neither overwrites the other.
    OutputStream* s = select_output(path, OutputMode::Append);
    ASSERT_NE(s, nullptr);
    output_write(s, "before\n", 7);
    {
        Call call({S("echo after >> " + path)});
        Cell* r = call.run(bi_system);
        expect_value(r, I(0));
        cell_release(r);
    }
    output_write(s, "later\n", 6);
    EXPECT_EQ(close_output(path), 1);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "before\nafter\nlater\n");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace orvik
