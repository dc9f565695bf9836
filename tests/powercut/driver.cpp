// What the crash-state explorer (explore.py) runs besides routesales-data: the recovery a
// program start makes, and the changes of the program that no data tool command makes.
//   recover DIR...               recoverDirectory of each directory that exists
//   payment APP_DIR CUSTOMER SUM a debt payment, as the payment form records it
//   sale APP_DIR CUSTOMER ARTICLE QUANTITY  a sale of one line, paid 1.00, as the sale form
//                                stores it (no receipt printed)
// RS_PLANT_FAULT=record-before-temps leaves out the flush before the commit record.
// Exit status 0, or 1 with the error on standard error.

#include "base/paths.h"
#include "records/records.h"
#include "sales/ledger.h"
#include "sales/sale.h"
#include "sales/salecommit.h"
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
        if (command == "sale" && argc == 6) {
            rs::setAppDir(argv[2]);
            rs::TCustomer customer;
            customer.LoadById(std::atoi(argv[3]));
            rs::Sale sale;
            sale.start(customer);
            sale.SelectArticle(argv[4]);
            sale.AcceptQuantity(argv[5]);
            rs::StoreSale(customer, sale.lines(), sale.fixTotal(), rs::SalePayment{1, 1, 1, 1.0});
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
    std::cerr << "usage: powercut_driver recover DIR... | payment APP_DIR CUSTOMER SUM | sale "
                 "APP_DIR CUSTOMER ARTICLE QUANTITY\n";
    return 2;
}
