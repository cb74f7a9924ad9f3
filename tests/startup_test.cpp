// The executable up to its greeting: options, the ways of starting, and the fatal report.

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "harness.h"
#include "report.h"

namespace {

using words = std::vector<std::string>;

// Naming all three keeps run from putting its files there.
const std::map<int, int> no_exec_server = {{0, closed}, {1, closed}, {2, closed}};

TEST(startup, help_and_usage_list_the_options_and_open_no_console)
{
    for (const char *request : {"--help", "-?", "--usage"}) {
        const outcome result = run({.arguments = {request}});
        EXPECT_EQ(result.ending, 0);
        EXPECT_TRUE(result.output.starts_with("Usage: quenlow [")) << result.output;
        for (auto option :
             {"--host-priv-port=PORT", "--device-master-port=PORT", "--kernel-task=PORT"})
            EXPECT_NE(result.output.find(option), std::string::npos) << result.output;
        // The console would write to this same file, so a missing greeting shows that none was
        // opened.
        EXPECT_EQ(result.output.find(greeting), std::string::npos);
    }
}

TEST(startup, a_usage_error_ends_with_status_64)
{
    // "--h" could be --help or --host-priv-port, hence ambiguous. The message goes to standard
    // error, and standard output stays empty.
    const std::pair<const char *, std::string> cases[] = {
        {"word", "Too many arguments"},
        {"--version", "unrecognized option '--version'"},
        {"-d", "invalid option -- 'd'"},
        {"--h=5", "option '--h=5' is ambiguous"},
        {"--kernel-task", "option '--kernel-task' requires an argument"},
    };
    for (const auto &[argument, message] : cases) {
        const outcome result = run({.arguments = {argument}});
        EXPECT_EQ(result.ending, 64);
        EXPECT_EQ(result.output, "");
        EXPECT_TRUE(result.errors.starts_with("quenlow: " + message)) << result.errors;
    }
}

TEST(startup, the_device_master_port_chooses_the_console)
{
    // Numbers are read as decimal after blanks and a sign, up to the first other character, so "
    // +012abc" is 12. 4294967308 is 2^32 + 12 and wraps to 12. "0xc" and an empty value read as 0,
    // which counts as no choice, and the last option given wins. The other two port options have
    // no influence.
    const std::pair<words, int> cases[] = {
        {{}, 1},
        {{"--device-master-port=12"}, 12},
        {{"--dev", "12"}, 12},
        {{"--d= +012abc"}, 12},
        {{"--d=4294967308"}, 12},
        {{"--d=5", "--d=12"}, 12},
        {{"--d=12", "--d=0xc"}, 1},
        {{"--d="}, 1},
        {{"--host-priv-port=12", "--kernel-task=12"}, 1},
        {{"--d=12", "--host-priv-port=99", "--kernel-task=99"}, 12},
    };
    for (const auto &[arguments, console] : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        // Made afresh for each case. Exactly one of the two files receives the greeting, and the
        // other must stay empty.
        const descriptor handed_over = file_holding("");
        const outcome result = run({.descriptors = {{12, handed_over}}, .arguments = arguments});
        EXPECT_EQ(result.ending, 0);
        EXPECT_EQ(result.output, console == 1 ? greeting : "");
        EXPECT_EQ(contents(handed_over), console == 12 ? greeting : "");
    }
}

TEST(startup, a_task_without_an_exec_server_needs_its_port_handed_over)
{
    EXPECT_EQ(run({.descriptors = no_exec_server}).ending, killed_by(SIGABRT));

    cable line = socket_pair(SOCK_STREAM);
    // Unlike run, child adds no standard files, so descriptors 0 to 2 are closed here as well and
    // 3 is all the program has.
    child program({.descriptors = {{3, line.theirs}}, .arguments = {"--device-master-port=3"}});
    // After the greeting comes the echo "a ", whose blank ends the word and brings the reply.
    const std::string expected = greeting + "a Read: a\r\n";
    EXPECT_EQ(converse(line.ours, "a ", expected.size()), expected);
    // Closing our end is the end of input for the program.
    line.ours.close();
    EXPECT_EQ(program.wait(), 0);
}

TEST(startup, a_failed_step_is_reported_with_its_own_line)
{
    // The console is both read and written, so a descriptor open in one direction only is refused.
    const descriptor read_only(open("/dev/null", O_RDONLY));
    const descriptor write_only(open("/dev/null", O_WRONLY));
    const std::string invalid_name = report("get_privileged_ports", "(os/kern) invalid name");
    const std::string no_port = report("device_open", "(ipc/send) invalid destination port");
    const std::string one_way = report("device_open", "Permission denied");
    // Descriptor 3 is not open unless it is mapped, so "--d=3" alone names nothing, and neither
    // does -1. The last three cases vary the prefix: it is the part of the name after the last
    // slash, and "nameless/" leaves nothing there, so the prefix is dropped along with its colon.
    const std::pair<launch, std::string> cases[] = {
        {{.arguments = {"--d=3"}}, "quenlow: " + invalid_name},
        {{.arguments = {"--d=-1"}}, "quenlow: " + invalid_name},
        {{.descriptors = {{0, closed}}}, "quenlow: " + no_port},
        {{.descriptors = {{1, closed}}}, "quenlow: " + no_port},
        {{.descriptors = {{3, read_only}}, .arguments = {"--d=3"}}, "quenlow: " + one_way},
        {{.descriptors = {{3, write_only}}, .arguments = {"--d=3"}}, "quenlow: " + one_way},
        {{.arguments = {"--d=3"}, .name = "/some/where/else"}, "else: " + invalid_name},
        {{.arguments = {"--d=3"}, .name = "nameless/"}, invalid_name},
        {{.arguments = {"--program-name=a/b", "--d=3"}}, "b: " + invalid_name},
    };
    for (const auto &[setup, line] : cases) {
        const outcome result = run(setup);
        EXPECT_EQ(result.ending, killed_by(SIGABRT)) << line;
        // Each step fails before the greeting, so nothing may have reached standard output.
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, line + "\n");
    }
}

} // namespace
