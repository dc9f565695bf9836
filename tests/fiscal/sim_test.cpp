// routesales-fiscal against routesales-fiscal-sim on a pseudo-terminal, as a user runs them:
// each case ends with the simulator's printout holding exactly one closed fiscal receipt per
// job, or a clear failure and nothing printed twice.

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared by hand because POSIX does not promise a header for it. It is handed to posix_spawn so
// that the child gets the environment of the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that does not exist reads as an empty string, so a check for an empty printout also holds
// when the simulator has not created the file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts overlapping matches as well, since the search goes on one character after the last hit.
// The markers counted in these tests do not overlap themselves.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A descriptor of -1 leaves that stream shared with the test. argv points into the strings of
// args, which live until the call returns, and the program is taken by its path, with no search
// along PATH.
pid_t spawn(const std::vector<std::string>& args, int outFd, int errFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or -1 when the process had to be killed after the time allowed.
int waitFor(pid_t pid, std::chrono::seconds allowed) {
    // Polls every 20 ms against a steady clock, so a change of the system time neither shortens
    // nor stretches the wait.
    const auto end = std::chrono::steady_clock::now() + allowed;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        // With WNOHANG waitpid returns 0 while the child runs and its pid once it has ended. A
        // death by signal becomes 128 plus the signal, as in a shell: SIGKILL gives 137.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    // The second wait blocks, which is fine after SIGKILL, and collects the child so that no
    // zombie stays behind.
    waitpid(pid, &status, 0);
    return -1;
}

// Runs the simulator as a child process for as long as the object lives. Two of them on the same
// directory must not overlap, since they share the state and printout files; that is why the tests
// put the first one in a block of its own.
class Simulator {
public:
    Simulator(const fs::path& dir, std::vector<std::string> faults = {}) {
        // State and printout live in the test's directory, so a later Simulator there goes on as
        // the same device, with an open receipt still open. The faults are plain options added at
        // the end.
        std::vector<std::string> args{RS_FISCAL_SIM, "--state", (dir / "device.txt").string(),
                                      "--printout", (dir / "printout.txt").string()};
        args.insert(args.end(), faults.begin(), faults.end());
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = spawn(args, fds[1], -1);
        // The parent has to give up its copy of the write end. Otherwise the pipe would stay open
        // after a simulator died, and the loop below would sit out its timeout instead of seeing
        // the end.
        close(fds[1]);
        // The first line names the terminal; a simulator that fails closes the pipe.
        pollfd p{fds[0], POLLIN, 0};
        std::string line;
        char c;
        // Reads one byte at a time so as to stop exactly at the newline. It waits up to 10 s for
        // each byte, and also ends when the pipe is closed.
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        // Stays empty when the simulator ended or said nothing, so a non-empty port is the sign
        // that it started.
        port = line;
    }
    ~Simulator() { stop(); }
    // The exit status (-1 when it had to be killed, or was not running).
    int stop() {
        int code = -1;
        // The test for a positive pid matters: kill(-1) would signal every process the user is
        // allowed to signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            code = waitFor(pid_, 10s);
            // Forgetting the pid makes stop() harmless to repeat. The destructor calls it again
            // after an explicit stop, when the system may already have given that pid to another
            // process.
            pid_ = -1;
        }
        return code;
    }
    std::string port;

private:
    pid_t pid_ = -1;
};

// The code is that of waitFor: the exit status, 128 plus a signal, or -1 when the tool ran out of
// time and was killed.
struct ToolRun {
    int code;
    std::string out, err;
};

// Gives each test a directory of its own with two jobs in it: a fiscal ticket (48 opens, 49 sells,
// 53 pays, 56 closes) and a service receipt of two lines. The tests look at the tool's exit code
// and output and at the simulator's printout, not at its insides.
class FiscalSim : public ::testing::Test {
protected:
    FiscalSim() : dir(tmp.path()) {
        // The literal is split after \xc1 because a hex escape takes all the hex digits that
        // follow, and the 12 of the price would become part of it. Binary mode keeps the CR LF as
        // written, and the temporary stream closes the file at the end of the statement.
        std::ofstream(dir / "test_ticket.txt", std::ios::binary)
            << "CMD->48->1,8491,1\r\nCMD->49->\xcf\xcb\xc0\xd9\xc0\xcd\xc5\t\xc1"
               "12.50\r\nCMD->53->\t+12.50\r\nCMD->56->\r\n";
        std::ofstream(dir / "test_invoice.txt", std::ios::binary)
            << "CMD->38->\r\nCMD->42->  line one\r\nCMD->42->line two\r\nCMD->39->\r\n";
    }

    ToolRun tool(std::vector<std::string> args, std::chrono::seconds allowed = 60s) {
        args.insert(args.begin(), RS_FISCAL_TOOL);
        // Every run in a test gets the same journal. That is how a later run knows what an earlier
        // one printed or left unfinished.
        args.push_back("--journal");
        args.push_back((dir / "journal.txt").string());
        const fs::path out = dir / "out.txt", err = dir / "err.txt";
        FILE* o = std::fopen(out.c_str(), "wb");
        FILE* e = std::fopen(err.c_str(), "wb");
        const pid_t pid = spawn(args, fileno(o), fileno(e));
        // The child has its own copies of both descriptors, so the parent closes its own at once.
        // The files are read only after waitFor, when the output is complete.
        std::fclose(o);
        std::fclose(e);
        const int code = waitFor(pid, allowed);
        return {code, slurp(out), slurp(err)};
    }

    // The ticket goes first and the service receipt second, an order invoiceLast() relies on.
    ToolRun send(const std::string& port, std::chrono::seconds allowed = 60s) {
        return tool({"send", (dir / "test_ticket.txt").string(),
                     (dir / "test_invoice.txt").string(), "--port", port},
                    allowed);
    }

    std::string printout() { return slurp(dir / "printout.txt"); }
    // Counts the closing line of a fiscal receipt. A cancelled receipt ends with another marker
    // and does not count, so 1 means that the sale was printed once and completed.
    int closedFiscal() { return count(printout(), "=== КРАЙ НА ФИСКАЛЕН БОН"); }
    // Compares the very end of the printout, so it also fails if anything is printed after the
    // service receipt. The two leading blanks of "line one" have to survive.
    bool invoiceLast() {
        return printout().ends_with("=== СЛУЖЕБЕН БОН ===\n#  line one#\n#line two#\n"
                                    "=== КРАЙ НА СЛУЖЕБЕН БОН ===\n");
    }

    // Must stay above dir: members are initialised in this order, and dir takes its value from
    // tmp.
    rs::test::TempAppDir tmp;
    fs::path dir;
};

TEST_F(FiscalSim, SendsOnceAndSaysSoOnARerun) {
    Simulator sim(dir);
    ASSERT_FALSE(sim.port.empty());
    ToolRun r = send(sim.port);
    EXPECT_EQ(r.code, 0) << r.err;
    // The search text starts with the colon, so ": already printed" is not counted here. Two
    // stands for one line per file.
    EXPECT_EQ(count(r.out, ": printed"), 2);
    r = send(sim.port);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(count(r.out, ": already printed"), 2);
    EXPECT_EQ(closedFiscal(), 1);
    EXPECT_TRUE(invoiceLast());
}

TEST_F(FiscalSim, LineFaultsAreOvercome) {
    // Commands reach the device in the order 74, 76, 48, 49, 53, 56, and faults are placed by that
    // number. These four hit the open, the sale, the payment and the close; 6:25 puts 25 SYNs, or
    // 1.5 s, before the answer to the close.
    const std::vector<std::vector<std::string>> faults = {
        {"--nak", "3"}, {"--drop", "4"}, {"--damage", "5"}, {"--syn", "6:25"}};
    for (const auto& f : faults) {
        // All three files go before the next simulator starts. An old journal would report the
        // jobs as already printed, and an old printout would add to the count.
        fs::remove(dir / "printout.txt");
        fs::remove(dir / "journal.txt");
        fs::remove(dir / "device.txt");
        Simulator sim(dir, f);
        const ToolRun r = send(sim.port);
        EXPECT_EQ(r.code, 0) << f[0] << ": " << r.err;
        EXPECT_EQ(closedFiscal(), 1) << f[0];
        EXPECT_TRUE(invoiceLast()) << f[0];
    }
}

TEST_F(FiscalSim, PaperOutThenARerun) {
    {
        Simulator sim(dir, {"--paper-out", "5"});
        const ToolRun r = send(sim.port);
        // Paper runs out at the fifth frame, the payment, so the receipt is left open on the
        // device and the job unfinished in the journal.
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "routesales-fiscal: '" + (dir / "test_ticket.txt").string() +
                             "': Фискалното устройство не изпълни команда 53: Няма хартия.\n");
    }
    Simulator sim(dir, {"--refill"});
    const ToolRun r = send(sim.port);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(closedFiscal(), 1);
    // The rerun cancels the receipt left open and prints the ticket anew: one cancelled and one
    // closed, not a second sale.
    EXPECT_EQ(count(printout(), "=== АНУЛИРАН БОН"), 1);
    EXPECT_TRUE(invoiceLast());
}

TEST_F(FiscalSim, PowerCutThenARerun) {
    // Frame 4 is the sale, in the middle of the receipt, and frame 6 is the close, where the
    // sender cannot know from the silence whether the receipt was completed. Both have to end with
    // exactly one.
    for (int frame : {4, 6}) {
        fs::remove(dir / "printout.txt");
        fs::remove(dir / "journal.txt");
        fs::remove(dir / "device.txt");
        {
            Simulator sim(dir, {"--power-off", std::to_string(frame)});
            const ToolRun r = send(sim.port);
            EXPECT_EQ(r.code, 1) << frame;
            EXPECT_NE(r.err.find("Фискалното устройство не отговаря."), std::string::npos) << r.err;
            // A status of 3 tells that the simulator went through its power cut; had it been
            // stopped in normal running, the case would have tested nothing.
            EXPECT_EQ(sim.stop(), 3);
        }
        Simulator sim(dir);
        const ToolRun r = send(sim.port);
        EXPECT_EQ(r.code, 0) << frame << ": " << r.err;
        EXPECT_EQ(closedFiscal(), 1) << frame;
        EXPECT_TRUE(invoiceLast()) << frame;
    }
}

TEST_F(FiscalSim, SenderKilledMidReceiptThenARerun) {
    {
        // The payment waits behind SYNs for 3 s: time to kill the sender with the receipt open.
        Simulator sim(dir, {"--syn", "5:50"});
        // Started with spawn() because tool() would wait for the end, and the sender has to be
        // killed while it works. The arguments match those of send(), journal included, so the
        // rerun meets the same jobs.
        std::vector<std::string> args{
            RS_FISCAL_TOOL, "send",      (dir / "test_ticket.txt").string(), "--port",
            sim.port,       "--journal", (dir / "journal.txt").string()};
        const pid_t pid = spawn(args, -1, -1);
        const auto end = std::chrono::steady_clock::now() + 10s;
        // The payment line appears in the printout before its answer gets through the SYNs (50 of
        // 60 ms), so seeing it means that the sender is still waiting. The 10 s only keep a failed
        // start from hanging the test.
        while (printout().find("ПЛАЩАНЕ") == std::string::npos &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        // SIGKILL leaves the sender no chance to tidy up, so the rerun has nothing but the journal
        // and the device to go by.
        kill(pid, SIGKILL);
        waitFor(pid, 10s);
        // The close is not sent until the payment is answered, so no receipt can be complete at
        // this point.
        EXPECT_EQ(closedFiscal(), 0);
    }
    Simulator sim(dir);
    const ToolRun r = send(sim.port);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(closedFiscal(), 1);
    EXPECT_TRUE(invoiceLast());
}

TEST_F(FiscalSim, SilentDeviceAndMissingPortFailClearly) {
    {
        Simulator sim(dir, {"--silent"});
        const ToolRun r = send(sim.port);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "routesales-fiscal: '" + (dir / "test_ticket.txt").string() +
                             "': Фискалното устройство не отговаря.\n");
    }
    // The port does not exist, so the run fails on opening it with a message different from that
    // of a device that stays silent.
    const ToolRun r = send((dir / "no-such-port").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("не може да бъде отворен"), std::string::npos) << r.err;
    EXPECT_EQ(printout(), "");
}

TEST_F(FiscalSim, ANoisyLineEndsWithinTheCommandsLimit) {
    // A byte of noise every 0.45 s, and a minute of SYNs before the first answer: a sender
    // that waited for it would print the state and exit 0.
    Simulator sim(dir, {"--noise", "450", "--syn", "1:1000"});
    // The 1000 SYNs last 60 s, twice the 30 s a command may take. The tool gets 90 s, more than
    // either, so a sender that waited too long would show as a wrong exit code and not as a killed
    // process.
    const ToolRun r = tool({"status", "--port", sim.port}, 90s);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "routesales-fiscal: " + sim.port +
                         ": Фискалното устройство не отговори на команда 74 за 30 с.\n");
}

TEST_F(FiscalSim, AFaultyFileIsNamedOnce) {
    const fs::path bad = dir / "long.txt";
    std::ofstream(bad, std::ios::binary) << "CMD->48->1,8491,1\r\n\r\nCMD->56->\r\n";
    const fs::path missing = dir / "missing.txt";
    // An empty reason means that the wording is left open, as for the missing file; there only the
    // exit code and the single mention of the name are checked.
    const struct {
        fs::path file;
        std::string why;
    } cases[] = {
        {bad, "Ред 2 на списъка с команди: празен ред между командите."},
        {missing, ""},
    };
    for (const auto& c : cases) {
        // /dev/null is no serial port, yet the message is about the file: the command list is read
        // and checked before the port matters.
        const ToolRun r = tool({"send", c.file.string(), "--port", "/dev/null"});
        EXPECT_EQ(r.code, 1) << c.file;
        EXPECT_EQ(count(r.err, c.file.string()), 1) << r.err;
        if (!c.why.empty()) {
            EXPECT_EQ(r.err, "routesales-fiscal: '" + c.file.string() + "': " + c.why + "\n");
        }
    }
    // Nor is a port named twice.
    const std::string port = (dir / "no-such-port").string();
    const ToolRun r0 = tool({"status", "--port", port});
    EXPECT_EQ(r0.code, 1);
    EXPECT_EQ(count(r0.err, port), 1) << r0.err;
    EXPECT_NE(r0.err.find("не може да бъде отворен"), std::string::npos) << r0.err;
    // A command list with an empty last line prints.
    std::ofstream(bad, std::ios::binary) << "CMD->38->\r\nCMD->42->x\r\nCMD->39->\r\n\r\n";
    // An empty line is refused between commands but accepted after the last one, so the same path
    // now holds a list that prints.
    Simulator sim(dir);
    const ToolRun r = tool({"send", bad.string(), "--port", sim.port});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(count(printout(), "=== КРАЙ НА СЛУЖЕБЕН БОН"), 1);
}

TEST_F(FiscalSim, WrongPasswordIsNotSentAgain) {
    Simulator sim(dir, {"--password", "1111"});
    ToolRun r = send(sim.port);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("отказа паролата"), std::string::npos) << r.err;
    // The journal keeps the refusal, so the second run stops with another message and does not
    // offer the password to the device again.
    r = send(sim.port);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("не се отваря повторно"), std::string::npos) << r.err;
    EXPECT_EQ(printout(), "");
}

TEST_F(FiscalSim, StatusReportsAndUsage) {
    Simulator sim(dir);
    ToolRun r = tool({"status", "--port", sim.port});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Отворен бон: няма\nХартия: има\nФискална памет: изправна\n");
    for (const char* kind : {"daily", "financial", "monthly"})
        EXPECT_EQ(tool({"report", kind, "--port", sim.port}).code, 0) << kind;
    EXPECT_EQ(count(printout(), "=== ОТЧЕТ ДНЕВЕН Z"), 1);
    EXPECT_EQ(count(printout(), "=== ОТЧЕТ ДНЕВЕН X"), 1);
    EXPECT_EQ(count(printout(), "=== ОТЧЕТ ФИСКАЛНА ПАМЕТ"), 1);
    // Mistakes in the arguments exit with 2 and failures at work with 1. The last case names a
    // file that does not exist and still gives 2, so the speed is checked before the file is
    // opened.
    EXPECT_EQ(tool({"report", "weekly", "--port", sim.port}).code, 2);
    EXPECT_EQ(tool({"send", "--port", sim.port}).code, 2);
    EXPECT_EQ(tool({"send", "x.txt", "--port", sim.port, "--baud", "1234"}).code, 2);
}

TEST_F(FiscalSim, EverySpellingAndLinkOfAFileIsOneJob) {
    Simulator sim(dir);
    fs::create_symlink(dir / "test_ticket.txt", dir / "link.txt");
    // The relative names only resolve from inside the directory, and the tool inherits the current
    // directory of the test. It is restored before the checks so that later tests do not start in
    // a temporary directory.
    const auto previous = fs::current_path();
    fs::current_path(dir);
    const std::vector<std::string> names = {"test_ticket.txt", "./test_ticket.txt",
                                            dir.string() + "//test_ticket.txt",
                                            (dir / "test_ticket.txt").string(), "link.txt"};
    std::vector<ToolRun> runs;
    for (const auto& n : names)
        runs.push_back(tool({"send", n, "--port", sim.port}));
    fs::current_path(previous);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(runs[i].code, 0) << names[i] << ": " << runs[i].err;
        // Each run repeats the name as it was typed, while the job is recognised by the file
        // behind it. Only the first spelling prints; the other four, the symbolic link among them,
        // find the job done.
        EXPECT_EQ(runs[i].out, names[i] + (i == 0 ? ": printed\n" : ": already printed\n"));
    }
    EXPECT_EQ(closedFiscal(), 1);
}

// The file is written again while its first job waits: both jobs print, in order.
TEST_F(FiscalSim, AFileWrittenAgainWhileItsJobWaitsPrintsBoth) {
    const std::string ticket = (dir / "test_ticket.txt").string();
    {
        Simulator sim(dir, {"--silent"});
        EXPECT_EQ(tool({"send", ticket, "--port", sim.port}).code, 1);
    }
    // Same path, new content. The first job is still waiting in the journal, so it has to be
    // printed from what was recorded there, as the file no longer holds it.
    std::ofstream(ticket, std::ios::binary | std::ios::trunc)
        << "CMD->48->1,8491,1\r\nCMD->49->SECOND\t\xc1"
           "2.00\r\nCMD->53->\t\r\nCMD->56->\r\n";
    Simulator sim(dir);
    const ToolRun r = tool({"send", ticket, "--port", sim.port});
    EXPECT_EQ(r.code, 0) << r.err;
    // Two receipts come out but only one line is written, for the file named in this run.
    EXPECT_EQ(r.out, ticket + ": printed\n");
    EXPECT_EQ(closedFiscal(), 2);
    const std::string out = printout();
    // If the second job had printed first, SECOND would stand before any payment line. The check
    // below is needed as well, because a text that is not found gives npos, the largest value, and
    // would pass this one.
    EXPECT_LT(out.find("ПЛАЩАНЕ"), out.find("SECOND")) << out;
    EXPECT_NE(out.find("SECOND"), std::string::npos) << out;
    EXPECT_EQ(tool({"jobs"}).out, "Няма чакащи, оставени настрана или премахнати печати.\n");
}

TEST_F(FiscalSim, CutRightAfterTheOpenOnAZeroTenderDevice) {
    {
        Simulator sim(dir, {"--zero-tender", "--power-off", "3"}); // 74, 76, 48
        EXPECT_EQ(send(sim.port).code, 1);
        EXPECT_EQ(sim.stop(), 3);
    }
    // The first run cancels the receipt left open by the cut and prints the ticket; the second
    // must change nothing. The counts after the loop cover both runs together.
    for (int run = 0; run < 2; ++run) {
        Simulator sim(dir, {"--zero-tender"});
        const ToolRun r = send(sim.port);
        EXPECT_EQ(r.code, 0) << r.err;
    }
    EXPECT_EQ(closedFiscal(), 1);
    EXPECT_EQ(count(printout(), "=== АНУЛИРАН БОН"), 1);
    EXPECT_TRUE(invoiceLast());
}

TEST_F(FiscalSim, ARefusedJobIsSetAsideListedAndDropped) {
    const std::string bad = (dir / "bad.txt").string();
    // The name of 43 letters is what the device refuses in command 49, after command 48 has
    // already opened the receipt. The literal is again split after \xc1 so that the 1 of the price
    // stays out of the escape.
    std::ofstream(bad, std::ios::binary) << "CMD->48->1,8491,1\r\nCMD->49->" << std::string(43, 'X')
                                         << "\t\xc1"
                                            "1.00\r\nCMD->53->\t\r\nCMD->56->\r\n";
    Simulator sim(dir);
    ToolRun r = tool({"send", bad, (dir / "test_ticket.txt").string(), "--port", sim.port});
    // One refused job makes the exit code 1 even though the ticket after it is printed, so the
    // output has to be read to tell which file failed.
    EXPECT_EQ(r.code, 1);
    const std::string reason =
        "Фискалното устройство не изпълни команда 49: Синтактична грешка в данните на командата.";
    EXPECT_EQ(r.err, "routesales-fiscal: '" + bad + "': Печат № 1 (" + bad +
                         ") е оставен настрана: " + reason +
                         " Следващите печати продължават (routesales-fiscal jobs; retry 1 или "
                         "drop 1).\n");
    EXPECT_EQ(r.out, (dir / "test_ticket.txt").string() + ": printed\n");
    // A job set aside must not block the device: its open receipt was cancelled, so the daily
    // report goes through and is the last thing printed.
    EXPECT_EQ(tool({"report", "daily", "--port", sim.port}).code, 0);
    EXPECT_EQ(closedFiscal(), 1);
    EXPECT_EQ(count(printout(), "=== АНУЛИРАН БОН"), 1);
    EXPECT_TRUE(printout().ends_with("=== ОТЧЕТ ДНЕВЕН Z ===\n"));

    r = tool({"jobs"});
    EXPECT_EQ(r.code, 0);
    // One line per job, with number, state, file and reason separated by tabs.
    EXPECT_EQ(r.out, "1\tоставен настрана\t" + bad + "\t" + reason + "\n");
    r = tool({"retry", "1", "--port", sim.port}); // still refused: set aside again
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Печат № 1 (" + bad + ") е оставен настрана"), std::string::npos) << r.err;
    EXPECT_EQ(count(printout(), "=== АНУЛИРАН БОН"), 2);
    // Dropping changes only the journal, so no port is given. The job stays listed with its reason
    // but can no longer be retried.
    r = tool({"drop", "1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Печат № 1 е премахнат.\n");
    EXPECT_EQ(tool({"jobs"}).out, "1\tпремахнат\t" + bad + "\t" + reason + "\n");
    r = tool({"retry", "1", "--port", sim.port});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "routesales-fiscal: Печат № 1 не е оставен настрана.\n");
    EXPECT_EQ(tool({"drop", "7"}).err, "routesales-fiscal: Няма печат № 7 в дневника " +
                                           (dir / "journal.txt").string() + ".\n");
    // Sending the dropped file again does not bring the job back: the run fails, and the count of
    // cancelled receipts stays at 2, so nothing was opened on the device.
    r = tool({"send", bad, "--port", sim.port});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(count(printout(), "=== АНУЛИРАН БОН"), 2);
}

// Journals that once crashed the sender or were taken as printed: a clear message that
// names the journal, for every command that reads it, and nothing sent.
TEST_F(FiscalSim, DamagedJournalsAreNamed) {
    Simulator sim(dir);
    const std::string journal = (dir / "journal.txt").string();
    for (const std::string bytes : {"routesales fiscal journal 1\njob x41 0 1\npart fiscal\nend\n",
                                    "routesales fiscal journal 1\njob x41 0 2\npart fiscal\nend\n",
                                    "routesales fiscal journal 2\nseq 32\nnext 2\njob 1 x41 x 0 x "
                                    "0 2 1\npart fiscal\nend\n"}) {
        // Written once for each text and then read by four commands in turn, so a command that
        // quietly replaced the damaged journal would make the next one succeed and fail the test.
        std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"send", (dir / "test_ticket.txt").string(), "--port",
                                       sim.port},
              {"report", "daily", "--port", sim.port},
              {"status", "--port", sim.port},
              {"jobs"}}) {
            // tool() adds the journal option to every command, so even "jobs", which has no port,
            // reads the damaged file.
            const ToolRun r = tool(args);
            EXPECT_EQ(r.code, 1) << args[0];
            EXPECT_EQ(r.err, "routesales-fiscal: Дневникът на фискалния печат '" + journal +
                                 "' е повреден.\n")
                << args[0];
        }
    }
    EXPECT_EQ(printout(), "");
}

} // namespace
