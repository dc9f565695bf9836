/*
 * Times an operation against its floor in alternating rounds and prints the medians as a table
 * line. It also prepares what such runs need: empty folders, scratch paths, an entered sale and a
 * database URI. In compare, each side's preparation stays outside the clock.
 */
#include "harness.h"

#include "base/error.h"
#include "records/records.h"
#include "sales/sale.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace rs::bench {

namespace fs = std::filesystem;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // An even count averages the middle two. The list must not be empty, or these indices fall
    // outside it.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double timedMs(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void compare(const std::string& name, int count, const Side& op, const Side& floor, double goal,
             int rounds, double fillMs) {
    auto once = [](const Side& s) {
        if (s.prepare)
            s.prepare();
        return timedMs(s.run);
    };
    // One untimed round first: the caches (the table cache, the page cache, the server's) warm
    // for both.
    once(op);
    once(floor);
    std::vector<double> ops, floors, ratios;
    double spent = 0;
    // With 5 rounds, a 2,000 ms fill and 10 ms a round, the cap of 125 stops the loop at 1,250 ms.
    // Preparation does not count as spent.
    for (int i = 0; i < rounds || (spent < fillMs && i < 25 * rounds); ++i) {
        ops.push_back(once(op));
        floors.push_back(once(floor));
        ratios.push_back(ops.back() / floors.back());
        spent += ops.back() + floors.back();
    }
    std::printf("%-30s %7d %9.1fms %9.1fms %6.2fx %5.2fx\n", name.c_str(), count, median(ops),
                median(floors), median(ratios), goal);
    std::fflush(stdout);
}

void fresh(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
}

fs::path scratchPath(const std::string& name) {
    std::string leaf = "routesales-";
    leaf += name;
    leaf += '-';
    leaf += std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    return fs::temp_directory_path() / leaf;
}

void enterSale(Sale& sale, int customerId) {
    TCustomer customer;
    customer.LoadById(customerId);
    sale.start(customer);
    int added = 0;
    // Tries up to 55 articles (1, 38, 75 and so on to 1999); one counts only once its quantity is
    // accepted.
    for (int article = 1; added < 5 && article <= 2'000; article += 37) {
        try {
            sale.SelectArticle(std::to_string(article));
            sale.AcceptQuantity("0.25");
            ++added;
        } catch (const Refusal&) {
            // an article out of stock or with a spoilt cell: the next one
        }
    }
    if (added < 5)
        std::abort();
}

std::string pgServerUri() {
    const char* state = std::getenv("RS_PGSERVER");
    if (!state)
        return {};
    std::ifstream in(fs::path(state) / "uri");
    std::string server;
    // An unreadable file leaves the string empty, the same answer as an unset variable.
    std::getline(in, server);
    return server;
}

std::string withDatabase(const std::string& server, const std::string& name) {
    // Replaces what stands between "///" and "?", so the URI must contain both.
    const std::size_t at = server.find("///") + 3;
    return server.substr(0, at) + name + server.substr(server.find('?'));
}

} // namespace rs::bench
