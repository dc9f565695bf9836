// What the crash-state explorer (explore.py) runs besides routesales-data: the recovery a
// program start makes, and the changes of the program that no data tool command makes, each
// through the core function its window or the sender calls. kCommands lists them; a new
// operation is one more entry there and one in explore.py's OPERATIONS.
// RS_PLANT_FAULT=record-before-temps leaves out the flush before the commit record.
// Exit status 0, or 1 with the error on standard error, 2 for wrong usage.

#include "base/paths.h"
#include "fiscal/journal.h"
#include "fiscal/printer.h"
#include "nomenclatures/nomenclatures.h"
#include "office/sync.h"
#include "records/records.h"
#include "sales/ledger.h"
#include "sales/sale.h"
#include "sales/salecommit.h"
#include "storage/commit.h"
#include "storage/fileio.h"
#include "storage/table.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

int recover(const Args& a) {
    for (const auto& dir : a) {
        const rs::RecoveryResult r = rs::recoverDirectory(dir);
        if (!r.refused.empty())
            std::cerr << r.refused << '\n';
    }
    return 0;
}

int sale(const Args& a) {
    rs::setAppDir(a[0]);
    rs::TCustomer customer;
    customer.LoadById(std::atoi(a[1].c_str()));
    rs::Sale sale;
    sale.start(customer);
    sale.SelectArticle(a[2]);
    sale.AcceptQuantity(a[3]);
    rs::StoreSale(customer, sale.lines(), sale.fixTotal(), rs::SalePayment{1, 1, 1, 1.0});
    return 0;
}

int payment(const Args& a) {
    rs::setAppDir(a[0]);
    rs::RecordDebtPayment(std::atoi(a[1].c_str()), std::strtod(a[2].c_str(), nullptr));
    return 0;
}

// The editors' confirm: the record of the list's id opened, its name retyped, saved.
template <class Record, class Texts>
int editorSave(const rs::Nomenclature<Record, Texts>& nomenclature, const Args& a) {
    rs::setAppDir(a[0]);
    rs::Table cache;
    Record record;
    if (!nomenclature.beginEdit(cache, record, a[1]))
        throw rs::Error("no record " + a[1]);
    Texts typed = nomenclature.textsOf(record);
    typed.name = a[2];
    nomenclature.saveEdit(cache, record, typed);
    return 0;
}

int company(const Args& a) {
    rs::setAppDir(a[0]);
    rs::Table cache;
    rs::CompanyTexts typed = rs::loadCompanyData(cache);
    typed.next_invoice_no = a[1];
    rs::storeCompanyData(cache, typed);
    return 0;
}

// One save of the sender's journal, as the printer makes it at that step of a job: queued,
// its first command about to be sent, printed, set aside (the last three on the first job).
int journal(const Args& a) {
    namespace fi = rs::fiscal;
    const std::string& path = a[0];
    const std::string& step = a[1];
    if (step == "queue") {
        const std::string list = "CMD->48->1,0000,1\r\nCMD->49->A\tB12.50\r\nCMD->53->\t+12.50\r\n"
                                 "CMD->56->\r\n";
        fi::recordJob(path, a.size() > 2 ? a[2] : "job",
                      {fi::jobPartOf(fi::parseCommandList(list))}, "test_ticket.txt");
        return 0;
    }
    fi::Journal j = fi::loadJournal(path);
    if (j.jobs.empty())
        throw rs::Error("no job in " + path);
    if (step == "sent")
        j.jobs.front().phase = fi::Phase::Opening;
    else if (step == "printed")
        fi::retireJob(j, 0);
    else if (step == "aside")
        fi::setJobAside(j.jobs.front(), "refused");
    else
        throw rs::Error("no step " + step);
    ++j.seq;
    fi::saveJournal(path, j);
    return 0;
}

// What opens the journal at the next print, and whether it still reads.
int journalStart(const Args& a) {
    rs::fiscal::openJournal(a[0]);
    return 0;
}

// The sync's change of the device: the office's changes and loads applied to the data directory.
int sync(const Args& a) {
    const rs::office::SyncResult r = rs::office::sync(a[0], a[1], a[2]);
    if (!r.upload.conflicts.empty())
        throw rs::Error(r.upload.conflicts.front());
    return 0;
}

struct Command {
    const char* name;
    const char* usage;
    std::size_t minArgs, maxArgs;
    int (*run)(const Args&);
};

const Command kCommands[] = {
    {"recover", "DIR...  recoverDirectory of each directory that exists", 1, 64, recover},
    {"sale",
     "APP_DIR CUSTOMER ARTICLE QUANTITY  a sale of one line, paid 1.00, stored as the "
     "sale form stores it (no receipt printed)",
     4, 4, sale},
    {"payment", "APP_DIR CUSTOMER SUM  a debt payment, as the payment form records it", 3, 3,
     payment},
    {"article", "APP_DIR ID NAME  the article editor's save of the article renamed", 3, 3,
     [](const Args& a) { return editorSave(rs::kArticleNomenclature, a); }},
    {"customer", "APP_DIR ID NAME  the customer editor's save of the customer renamed", 3, 3,
     [](const Args& a) { return editorSave(rs::kCustomerNomenclature, a); }},
    {"company", "APP_DIR NEXT_INVOICE_NO  the company data window's save", 2, 2, company},
    {"journal", "JOURNAL queue [ID] | sent | printed | aside  one save of the print-job journal", 2,
     3, journal},
    {"journal-start", "JOURNAL  the journal opened as the next print opens it", 1, 1, journalStart},
    {"sync", "DATA_DIR SALESMAN DATABASE  the sync of the data directory with the office", 3, 3,
     sync},
};

} // namespace

int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "";
    // A fault planted on purpose, to show that the explorer finds it.
    if (const char* fault = std::getenv("RS_PLANT_FAULT");
        fault && std::string(fault) == "record-before-temps")
        rs::testing::recordBeforeTemps(true);
    const Args args(argv + (argc > 1 ? 2 : argc), argv + argc);
    for (const auto& c : kCommands) {
        if (name != c.name || args.size() < c.minArgs || args.size() > c.maxArgs)
            continue;
        try {
            return c.run(args);
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            return 1;
        }
    }
    std::cerr << "usage: powercut_driver COMMAND ARGS, one of:\n";
    for (const auto& c : kCommands)
        std::cerr << "  " << c.name << ' ' << c.usage << '\n';
    return 2;
}
