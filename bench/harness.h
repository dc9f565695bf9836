#pragma once

// What the benchmarks that set an operation beside its floor share: the timing, the median,
// the line of a table, and the sale and folders they prepare.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace rs {
class Sale;
}

namespace rs::bench {

double median(std::vector<double> v);

// How long `f` took, in milliseconds.
double timedMs(const std::function<void()>& f);

// One side of a line: an untimed preparation before each run, then the timed run.
struct Side {
    std::function<void()> prepare, run;
};

// Runs the operation and then its floor, round by round (the machines are shared and noisy,
// so only ratios are compared), and prints a line: name, count, the median of each, the median
// of the rounds' ratios, goal. At least `rounds` rounds; while both together have taken less
// than `fillMs`, more, up to 25 times `rounds`, so that a burst of another program's work moves
// a quick operation's median less.
void compare(const std::string& name, int count, const Side& op, const Side& floor, double goal,
             int rounds, double fillMs = 0);

// The folder made anew, empty.
void fresh(const std::filesystem::path& dir);

// A path in the temporary folder no other run uses: "routesales-NAME-<clock>". Not made.
std::filesystem::path scratchPath(const std::string& name);

// A sale of five lines to a customer, entered as the sale window enters it (articles 1 to
// 2,000 of the data directory).
void enterSale(Sale& sale, int customerId);

// The URI of the PostgreSQL server that RS_PGSERVER names (a tests/office/pgserver state);
// empty when it names none.
std::string pgServerUri();

// The server's URI with another database name.
std::string withDatabase(const std::string& server, const std::string& name);

} // namespace rs::bench
