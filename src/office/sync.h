#pragma once

// sync: one salesman's device and the office database brought together. Up go the sales, sale
// lines and payments with a snapshot (as collect); down go the office's articles, the
// customers of his route and his van loads that the device has not applied, as one change of
// the data directory that also records on the device what it applied (office.xml).

#include "office/collect.h"

#include <functional>
#include <string>
#include <vector>

namespace rs::office {

struct SyncResult {
    CollectResult upload;                          // conflicts: nothing was stored or applied
    int adoptedArticles = 0, adoptedCustomers = 0; // device rows the office took up
    int articlesAdded = 0, articlesChanged = 0;    // on the device
    int customersAdded = 0, customersChanged = 0;
    std::vector<std::string> loads;      // "load N applied: L line(s)"
    std::vector<std::string> refused;    // "load N refused: reason"
    std::vector<std::string> overridden; // a device's edit of an office field, undone
    int syncNo = 0;                      // the device's count of applied syncs
    // Empty when the office learnt what the device applied in this run; else why not (it
    // learns it at the next sync).
    std::string learnFailure;
};

// The whole command. Holds the data directory's lock throughout (DataInUse when another program
// holds it) and, on PostgreSQL, the salesman's sync lock (rs::Error "salesman N: sync already
// running ..." when another sync holds it). Refuses a database without the office's tables
// (use office import first), a data directory that a check finds faulty, one synced before
// as another salesman, and one whose record of syncs is older than the office knows (restored
// from an old backup): rs::Error, nothing stored or applied. Then, in one office transaction:
// what the device applied before is learnt, its new rows are stored as collect stores them
// (conflicts: nothing stored, returned), its articles and customers the office lacks are
// adopted (the office's next id, the mapping kept), and the change of the device is computed;
// after that transaction commits, the device's files change as one commit record
// (writeFilesTogether), and a second transaction, begun once the first has committed, learns
// what was applied: it commits only once the device's files are written.
//
// On the device the office's fields (catalogue.h officeFields) take the office's values, a
// row the device lacks gets the device's largest id + 1, its stock and debt 0; the device's
// stock, debts, sales and payments are never written except that a load adds its quantities
// to the stock, each load once, in id order, whole or not at all: a load that would take an
// article's stock below 0 is refused and recorded as such, never applied later.
SyncResult sync(const std::string& dataDir, const std::string& salesman, const std::string& target);

namespace testing {
// Called with the name of each step of a sync once it is done ("committing" as the first
// transaction's commit begins and "committed" once it has ended, before the second transaction
// begins, both on the thread that commits; "office" after that commit on the caller's thread,
// "device" after the data directory's commit, "learnt" after the second transaction's); a crash
// test ends the process there.
void setSyncHook(std::function<void(const std::string& step)> hook);
} // namespace testing

} // namespace rs::office
