#include "reports/reports.h"

#include "base/conversions.h"
#include "base/error.h"
#include "base/linecodec.h"
#include "base/platform.h"
#include "base/text.h"
#include "storage/datafiles.h"
#include "storage/tables.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rs {

namespace {

void exchangeColumns(Table& t, int a, int b) {
    for (int r = 0; r < t.rowCount(); ++r) {
        std::string held = t.cell(a, r);
        t.setCell(a, r, t.cell(b, r));
        t.setCell(b, r, std::move(held));
    }
}

// Keeps the named columns and puts them in the order given: the builders then move them by
// position, and a file whose columns stand in another order still gets the right titles.
// A missing column is an empty one in its place when allowed, otherwise an error.
void takeColumns(Table& t, const std::vector<std::string>& names, const char* file,
                 bool missingIsEmpty) {
    KeepColumns(t, names);
    const int count = static_cast<int>(names.size());
    for (int i = 0; i < count; ++i) {
        const std::string wanted = text::upper(names[static_cast<std::size_t>(i)]);
        int found = -1;
        for (int c = i; c < t.colCount() && t.rowCount() > 0; ++c) {
            if (text::upper(t.cell(c, 0)) == wanted) {
                found = c;
                break;
            }
        }
        if (found < 0) {
            if (!missingIsEmpty)
                throw Error(columnMissing(names[static_cast<std::size_t>(i)], file));
            t.insertColumn(i);
        } else if (found != i) {
            exchangeColumns(t, i, found);
        }
    }
    t.setColCount(count);
}

using RowFinish = std::function<void(int, std::vector<std::string>&)>;

// Runs column steps that read the header row alone (takeColumns, exchanges, inserts) on the
// table: first on a probe of its header and its columns' numbers, then every row's cells are
// moved at once, instead of each row being copied again at each step. `finishing` is asked,
// once the steps passed, for what completes each new row in that same pass (empty for none).
template <typename Steps, typename Finishing>
void shapeColumns(Table& t, Steps steps, Finishing finishing, Table::MapCells source) {
    if (t.rowCount() < 2) {
        steps(t);
        if (RowFinish finish = finishing()) {
            std::vector<int> same;
            for (int c = 0; c < t.colCount(); ++c)
                same.push_back(c);
            t.mapColumns(same, finish);
        }
        return;
    }
    Table probe(t.colCount(), 2);
    for (int c = 0; c < t.colCount(); ++c) {
        probe.setCell(c, 0, t.cell(c, 0));
        probe.setCell(c, 1, std::to_string(c));
    }
    steps(probe);
    std::vector<int> from;
    for (int c = 0; c < probe.colCount(); ++c)
        from.push_back(tryTextToInt(probe.cell(c, 1)).value_or(-1));
    t.mapColumns(from, finishing(), source);
}

// The customers' rows by the exact text of their id; the first row of an id wins, as a search
// from the top would find it. Throws rs::Error when customers lacks id, name or bulstat. The
// customers' table must outlive the index, unchanged (the ids are looked up in place).
class CustomerIndex {
public:
    // Copies, side by side: the join reads them for every report row, and the customers'
    // own rows lie all over the heap.
    struct Customer {
        std::string name, bulstat;
    };

    explicit CustomerIndex(const Table& customers) {
        auto column = [&](const char* name) {
            int c = FindColumn(customers, name);
            if (c < 0)
                throw Error(columnMissing(name, files::kCustomers));
            return static_cast<std::size_t>(c);
        };
        const std::size_t id = column(cols::kId), name = column(cols::kName),
                          bulstat = column(cols::kBulstat);
        const auto rows = static_cast<std::size_t>(customers.rowCount());
        // Ids the program gives are small numbers: those are found by value, the rest by text.
        numbered_ = std::max<std::size_t>(1024, 4 * rows);
        customers_.reserve(rows);
        for (int r = 1; r < customers.rowCount(); ++r) {
            const std::vector<std::string>& cells = customers.rowCells(r);
            const std::string& key = cells[id];
            const auto value = plainNumber(key);
            bool first = false;
            if (value && *value < numbered_) {
                if (byNumber_.size() <= *value)
                    byNumber_.resize(*value + 1, kNone);
                first = byNumber_[*value] == kNone;
                if (first)
                    byNumber_[*value] = customers_.size();
            } else {
                first = byText_.try_emplace(key, customers_.size()).second;
            }
            if (first)
                customers_.push_back({cells[name], cells[bulstat]});
        }
    }

    // The customer of that id, nullptr when none.
    const Customer* find(std::string_view id) const {
        std::size_t at = kNone;
        const auto value = plainNumber(id);
        if (value && *value < numbered_) {
            if (*value < byNumber_.size())
                at = byNumber_[*value];
        } else if (auto it = byText_.find(id); it != byText_.end()) {
            at = it->second;
        }
        return at == kNone ? nullptr : &customers_[at];
    }

    // What completes a report row whose customer number stands in column col: his name there
    // and his bulstat in col + 1 (the report's title row left alone).
    RowFinish joinAt(std::size_t col) const {
        return [this, col](int row, std::vector<std::string>& cells) {
            if (row < 1)
                return;
            if (const Customer* found = find(cells[col])) {
                cells[col] = found->name;
                cells[col + 1] = found->bulstat;
            }
        };
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The value of a decimal text without sign or leading zero: two such texts are the same
    // exactly when their values are. Nullopt for any other text.
    static std::optional<std::uint64_t> plainNumber(std::string_view text) {
        if (text.size() > 1 && text[0] == '0')
            return std::nullopt;
        return codec::decimal(text);
    }

    std::size_t numbered_ = 0;
    std::vector<std::size_t> byNumber_; // customers_ index by value, kNone for none
    std::unordered_map<std::string_view, std::size_t> byText_;
    std::vector<Customer> customers_;
};

void setColumns(Table& t, const std::vector<std::string>& titles, const std::vector<int>& widths) {
    if (t.rowCount() < 1)
        t.setRowCount(1);
    for (std::size_t c = 0; c < titles.size(); ++c) {
        t.setCell(static_cast<int>(c), 0, titles[c]);
        t.setColWidth(static_cast<int>(c), widths[c]);
    }
}

// The report grid's look: one title row, no fixed column, whole-row selection, no editing.
void setReportLook(Table& t) {
    t.setFixedCols(0);
    t.setFixedRows(1);
    t.setDefaultRowHeight(15);
    t.setOption(GridOption::RowSelect, true);
    t.setOption(GridOption::Editing, false);
}

} // namespace

std::string ReportName(int kind) {
    switch (kind) {
    case kStockReport:
        return "Наличност";
    case kSalesReport:
        return "Продажби";
    case kPaymentsReport:
        return "Плащания";
    default:
        return "Справка";
    }
}

std::string ReportHeader(int kind, const DateTime& date) {
    return ReportName(kind) + " дата: " + platform::shortDateText(date);
}

namespace {

void stockReport(Table& report, Table::MapCells source) {
    using namespace cols;
    shapeColumns(
        report,
        [](Table& t) {
            takeColumns(t, {kId, kName, kQntLeft, kMeasureName}, files::kArticles, true);
        },
        [] { return RowFinish(); }, source);
    setColumns(report, {"Код", "Име", "Кол.", "Мярка"}, {30, 123, 25, 35});
    setReportLook(report);
}

// What completes a report row: the customer's join and, when `sum` is given, the row's amount
// (column sumCol) added to it, read as ReportTotal reads it, while the row is at hand.
RowFinish joinAndSum(const CustomerIndex& index, std::size_t customerCol, std::size_t sumCol,
                     double* sum) {
    RowFinish join = index.joinAt(customerCol);
    if (!sum)
        return join;
    return [join = std::move(join), sumCol, sum](int row, std::vector<std::string>& cells) {
        join(row, cells);
        if (row >= 1)
            *sum += TextToNumber(cells[sumCol]);
    };
}

void salesReport(Table& report, const Table& customers, double* sum, Table::MapCells source) {
    using namespace cols;
    std::optional<CustomerIndex> index;
    shapeColumns(
        report,
        [](Table& t) {
            takeColumns(t, {kId, kSaleDate, kCustomerId, kInvoiceNo, kSaleTotal}, files::kSales,
                        false);
            exchangeColumns(t, 2, 3);
            exchangeColumns(t, 3, 4); // id, sale_date, invoice_no, sale_total, customer_id
            t.insertColumn(5);
        },
        [&] { return joinAndSum(index.emplace(customers), 4, 3, sum); }, source);
    setColumns(report, {"Номер", "Дата", "Фак.номер", "Сума", "Клиент", "Булстат"},
               {30, 0, 55, 36, 64, 64});
    setReportLook(report);
}

void paymentsReport(Table& report, const Table& customers, double* sum, Table::MapCells source) {
    using namespace cols;
    std::optional<CustomerIndex> index;
    shapeColumns(
        report,
        [](Table& t) {
            takeColumns(t, {kId, kPaymentDate, kCustomerId, kPaidSum}, files::kPayments, false);
            exchangeColumns(t, 2, 3); // id, payment_date, paid_sum, customer_id
            t.insertColumn(4);
        },
        [&] { return joinAndSum(index.emplace(customers), 3, 2, sum); }, source);
    setColumns(report, {"Номер", "Дата", "Сума", "Клиент", "Булстат"}, {30, 0, 55, 64, 64});
    setReportLook(report);
}

std::string totalText(double sum) {
    return "Общо: " + NumberToText(2, sum);
}

} // namespace

void BuildStockReport(Table& report) {
    stockReport(report, Table::MapCells::Copy);
}

void BuildSalesReport(Table& report, const Table& customers) {
    salesReport(report, customers, nullptr, Table::MapCells::Copy);
}

void BuildPaymentsReport(Table& report, const Table& customers) {
    paymentsReport(report, customers, nullptr, Table::MapCells::Copy);
}

void JoinCustomers(Table& report, int col, const Table& customers) {
    const CustomerIndex index(customers);
    for (int r = 1; r < report.rowCount(); ++r) {
        const auto* found = index.find(report.cell(col, r));
        if (!found)
            continue;
        report.setCell(col, r, found->name);
        report.setCell(col + 1, r, found->bulstat);
    }
}

std::string ReportTotal(const Table& report) {
    const int c = FindColumn(report, "Сума");
    if (c < 0)
        return {};
    double sum = 0;
    for (int r = 1; r < report.rowCount(); ++r)
        sum += TextToNumber(report.cell(c, r));
    return totalText(sum);
}

std::string BuildReport(int kind, Table& report, Table& store) {
    // The report's rows are made from the file's own: a table nobody else holds gives up its
    // cells rather than copying them (it is thrown away on an error), and is not kept for the
    // next load.
    constexpr Table::MapCells kTake = Table::MapCells::Take;
    Table built;
    auto load = [&built](const char* file) { LoadTable(built, dataFile(file), CacheUse::Pass); };
    std::optional<std::string> total;
    // The amounts are summed as the rows are made: one pass over years of sales, not two.
    auto withCustomers = [&](auto build) {
        double sum = 0;
        try {
            LoadCustomers(store);
            build(built, store, &sum, kTake);
        } catch (...) {
            store.setRowCount(0);
            throw;
        }
        store.setRowCount(0);
        total = totalText(sum);
    };
    switch (kind) {
    case kStockReport:
        load(files::kArticles);
        stockReport(built, kTake);
        break;
    case kSalesReport:
        load(files::kSales);
        withCustomers(salesReport);
        break;
    case kPaymentsReport:
        load(files::kPayments);
        withCustomers(paymentsReport);
        break;
    default:
        built.setColCount(0);
        built.setRowCount(1);
        setReportLook(built);
        break;
    }
    if (!total)
        total = ReportTotal(built);
    report = std::move(built);
    return std::move(*total);
}

} // namespace rs
