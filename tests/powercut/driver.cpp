// What the crash-state explorer (explore.py) runs besides routesales-data: the recovery a
// program start makes, and the changes of the program that no data tool command makes.
//   recover DIR...               recoverDirectory of each directory that exists
//   payment APP_DIR CUSTOMER SUM a debt payment, as the payment form records it
// RS_PLANT_FAULT=record-before-temps leaves out the flush before the commit record.
// Exit status 0, or 1 with the error on standard error.

#include "base/paths.h"
#include "sales/ledger.h"
#include "storage/commit.h"
#include "storage/fileio.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    // A fault planted on purpose, to show that the explorer finds it.
    if (const char* fault = std::getenv("RS_PLANT_FAULT");
        fault && std::string(fault) == "record-before-temps")
        rs::testing::recordBeforeTemps(true);
    try {
        if (command == "recover" && argc > 2) {
            for (int i = 2; i < argc; ++i) {
                const rs::RecoveryResult r = rs::recoverDirectory(argv[i]);
                if (!r.refused.empty())
                    std::cerr << r.refused << '\n';
            }
            return 0;
        }
        if (command == "payment" && argc == 5) {
            rs::setAppDir(argv[2]);
            rs::RecordDebtPayment(std::atoi(argv[3]), std::strtod(argv[4], nullptr));
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    std::cerr << "usage: powercut_driver recover DIR... | payment APP_DIR CUSTOMER SUM\n";
    return 2;
}
