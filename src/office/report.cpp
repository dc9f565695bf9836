/*
 * Builds sales, payments, stock and settlement reports from the collected database and turns them
 * into CSV cells or aligned text. A request is checked first, then becomes a WHERE clause with
 * numbered parameters and a Layout, which formats each row the database returns. Totals by
 * customer or article are summed here from plain rows, while the other groupings are summed in
 * SQL. The order of the columns in each query, in the rows keyedTotals makes and in the matching
 * Layout has to agree, since cells are matched by place alone. The read functions wrap the build
 * functions in one read-only transaction after checking the schema version.
 */
#include "office/report.h"

#include "base/conversions.h"
#include "base/error.h"
#include "base/text.h"
#include "office/schema.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

namespace rs::office {

namespace {

// Text also decides what happens after formatting: its columns are the ones not marked numeric, so
// they are aligned left in the text output and guarded against formulas in the CSV rows.
enum class Shown { Text, Count, Money, Quantity };

// Parses and refuses nothing: a text gives 0 just as a NULL does. keyedTotals, which must not sum
// such cells silently, checks its cells with its own lambdas instead.
double numberOf(const Value& v) {
    if (std::holds_alternative<std::int64_t>(v))
        return static_cast<double>(std::get<std::int64_t>(v));
    if (std::holds_alternative<double>(v))
        return std::get<double>(v);
    return 0; // a SUM over no rows
}

// The report's columns in their order: those the query selects, in its order, and those
// computed from the selected cells.
class Layout {
public:
    // The two optionals are set together or not at all, so testing `minuend` alone tells the two
    // sorts of column apart. The title is a bare pointer and must outlive the layout, as a string
    // literal does.
    struct Column {
        const char* title;
        Shown shown;
        // A selected column: none. A computed one: the difference of the cells selected as
        // `minuend` and `subtrahend`.
        std::optional<std::size_t> minuend, subtrahend;
    };

    // Adds a column the query selects; returns its place in the query's row.
    std::size_t selected(const char* title, Shown shown) {
        // The place returned counts selected columns only, so a computed column in between shifts
        // nothing. In sales by day, "day" gets 0, "count" 1, "total" 2 and "paid" 3, and "unpaid"
        // is then the difference of 2 and 3.
        columns_.push_back({title, shown, std::nullopt, std::nullopt});
        return selectedCount_++;
    }
    void difference(const char* title, Shown shown, std::size_t minuend, std::size_t subtrahend) {
        // Add it after both of its operands: cells() computes a difference only from places it has
        // already passed, and leaves the cell out otherwise, which would move the later cells one
        // column to the left.
        columns_.push_back({title, shown, minuend, subtrahend});
    }

    const std::vector<Column>& columns() const { return columns_; }

    // The row's cells as the report shows them; a row shorter than the query's ends early.
    std::vector<std::string> line(const Row& row) const { return cells<const Row>(row); }
    // The same, its texts moved out of the row: a long report's names are not copied again.
    std::vector<std::string> line(Row&& row) const { return cells<Row>(row); }

    static std::string shownText(const Value& v, Shown how);
    static std::string shownText(Value&& v, Shown how) {
        if (how == Shown::Text && std::holds_alternative<std::string>(v))
            return std::move(std::get<std::string>(v));
        // A named `v` is no longer an rvalue, and as_const makes it plain that the copying
        // overload is meant, so this call does not come back here.
        return shownText(std::as_const(v), how);
    }

private:
    // R: Row to move the texts out, const Row to copy them.
    template <class R> std::vector<std::string> cells(R& row) const {
        std::vector<std::string> out;
        out.reserve(columns_.size());
        // The place of the next unread cell in the query's row. It advances for selected columns
        // only and so falls behind the column's own index once a computed column has gone by.
        std::size_t next = 0;
        for (const Column& c : columns_) {
            if (!c.minuend) {
                if (next == row.size())
                    break;
                if constexpr (std::is_const_v<R>)
                    out.push_back(shownText(row[next++], c.shown));
                else
                    out.push_back(shownText(std::move(row[next++]), c.shown));
            } else if (*c.minuend < next && *c.subtrahend < next) {
                // Reading the operands again after their cells were moved is fine for numbers:
                // shownText moves only strings out. A row with total 100 and paid 60 gives 40
                // here.
                out.push_back(
                    shownText(numberOf(row[*c.minuend]) - numberOf(row[*c.subtrahend]), c.shown));
            }
        }
        return out;
    }

    std::vector<Column> columns_;
    std::size_t selectedCount_ = 0;
};

std::string Layout::shownText(const Value& v, Shown how) {
    switch (how) {
    case Shown::Money:
        return NumberToText(2, numberOf(v));
    case Shown::Quantity:
        return NumberToText(3, numberOf(v));
    case Shown::Count:
        // A whole number is written directly rather than through a double, which could not hold
        // every 64-bit value exactly.
        return std::holds_alternative<std::int64_t>(v) ? std::to_string(std::get<std::int64_t>(v))
                                                       : NumberToText(0, numberOf(v));
    case Shown::Text:
        break;
    }
    if (std::holds_alternative<std::string>(v))
        return std::get<std::string>(v);
    if (std::holds_alternative<std::int64_t>(v))
        return std::to_string(std::get<std::int64_t>(v));
    // Reached by a NULL, and also by a double, which has no format of its own in a Text column.
    return "";
}

// These words are what parseReportKind accepts as well as what refusals print, so changing one
// changes the accepted input.
const char* kindName(ReportKind k) {
    switch (k) {
    case ReportKind::Sales:
        return "sales";
    case ReportKind::Payments:
        return "payments";
    case ReportKind::Stock:
        return "stock";
    }
    return "";
}

// Shared by parseReportKey and the refusal messages in the same way. A new key needs its word here
// and a place in the list parseReportKey walks.
const char* keyName(ReportKey k) {
    switch (k) {
    case ReportKey::Day:
        return "day";
    case ReportKey::Customer:
        return "customer";
    case ReportKey::Article:
        return "article";
    case ReportKey::Salesman:
        return "salesman";
    case ReportKey::Payment:
        return "payment";
    }
    return "";
}

// The WHERE clause over the period and salesman, its parameters numbered from 1.
struct Filter {
    // Either empty or starting with a space and WHERE, so it can be appended straight to a FROM
    // clause.
    std::string where;
    Row params;

    // The condition becomes part of the statement text, so it must come from the code; only the
    // value travels as a parameter.
    void add(const std::string& condition, Value value) {
        // Pushed before the number is taken, so that the size is the new parameter's own number:
        // the first condition ends in $1 and the next, joined by AND, in $2.
        params.push_back(std::move(value));
        where += (where.empty() ? " WHERE " : " AND ") + condition + " $" +
                 std::to_string(params.size());
    }
};

// Both days are included. A period from 2024-03-01 to 2024-03-31 becomes >= 2024-03-01 and <
// 2024-04-01, so a sale on the evening of the 31st still counts. The parameters go in as start,
// end, salesman, an order buildSettlement relies on when it takes the end back out.
Filter periodFilter(const ReportRequest& r, const char* dateColumn, const char* salesmanColumn) {
    Filter f;
    if (r.from)
        f.add(std::string(dateColumn) + " >=", isoDate(*r.from));
    // Dates with a time sort after their day's bare date, before the next day's; no date is
    // after the last day of year 9999, whose next day has no text of the same shape.
    if (r.to && nextDay(*r.to).year <= 9999)
        f.add(std::string(dateColumn) + " <", isoDate(nextDay(*r.to)));
    // Zero or less means no restriction to one salesman.
    if (r.salesman > 0)
        f.add(std::string(salesmanColumn) + " =", std::int64_t{r.salesman});
    return f;
}

// Each salesman's last snapshot among those the filter keeps, as the common table "latest".
std::string latestSnapshots(const Filter& f = {}) {
    // The table has no alias here, so the filter passed in must use bare column names, unlike the
    // "s." names of periodFilter. The text lacks the WITH, which the caller puts in front.
    return "latest AS (SELECT salesman, MAX(taken_on) AS taken_on FROM snapshots" + f.where +
           " GROUP BY salesman)";
}

// Sales and payments by day, salesman or payment method: the totals by key of one table of
// dated rows, grouped and summed by the database (a few keys for many rows).
std::string totalsSql(ReportKind kind, ReportKey by, const Filter& f) {
    const bool sales = kind == ReportKind::Sales;
    // Both tables get the alias "s", so one filter shape and one grouping text serve sales and
    // payments alike.
    const std::string table = sales ? "sales s" : "payments s";
    const std::string date = sales ? "s.sale_date" : "s.payment_date";
    // The order, count first and then the sums, is the one totalsLayout expects after the key.
    const std::string sums = sales ? "COUNT(*) AS n, SUM(s.sale_total) AS total, "
                                     "SUM(s.paid_sum) AS paid"
                                   : "COUNT(*) AS n, SUM(s.paid_sum) AS paid";
    switch (by) {
    case ReportKey::Day:
        // The first ten characters of the stored text are the date, so rows of one day with
        // different times fall into one group.
        return "SELECT substr(" + date + ", 1, 10), " + sums + " FROM " + table + f.where +
               " GROUP BY substr(" + date + ", 1, 10) ORDER BY 1";
    case ReportKey::Salesman:
        return "SELECT s.salesman, " + sums + " FROM " + table + f.where +
               " GROUP BY s.salesman ORDER BY 1";
    case ReportKey::Payment:
        // A method other than 1 and 2 appears as its number. Grouping and order go by the stored
        // number, not the label, so cash comes before bank.
        return "SELECT CASE s.payment_method WHEN 1 THEN 'cash' WHEN 2 THEN 'bank' ELSE "
               "CAST(s.payment_method AS TEXT) END, " +
               sums + " FROM " + table + f.where +
               " GROUP BY s.payment_method ORDER BY s.payment_method";
    case ReportKey::Customer:
    case ReportKey::Article:
        break; // keyedTotals
    }
    return "";
}

// Totals by customer or by article, whose keys are nearly as many as the period's rows (a month
// of ten salesmen: ~7,600 sales in ~6,350 customers), so that a grouping in the database saves
// little transfer and costs it two sorts and a name lookup a key. The rows come as they are and
// are summed here in the order they come, as the database's SUM adds them (double additions, a
// line's total being its quantity times its price), so that a total at a half cent rounds as
// it did; the names come in one pass over each salesman's last snapshot. Calls `each` with the
// rows in turn, as Connection::scan does: salesman, key, count, the sums, name; ordered by the
// key.
void keyedTotals(Connection& db, ReportKind kind, ReportKey by, const ReportRequest& request,
                 const Filter& f, const std::function<void(Row&)>& each) {
    // The article flag is tested before the sales flag in each choice below, because a report by
    // article is a sales report too.
    const bool articles = by == ReportKey::Article, sales = kind == ReportKind::Sales;
    const char* const table = articles ? "sale_items" : sales ? "sales" : "payments";
    const char* const keyColumn = articles ? "article_id" : "customer_id";
    // These names serve the error messages, and their count tells how many sums a row gets. For
    // articles they name the cells read, not the sums: the second sum is quantity times price.
    const std::vector<const char*> summed = articles ? std::vector{"given_qnt", "sale_price"}
                                            : sales  ? std::vector{"sale_total", "paid_sum"}
                                                     : std::vector{"paid_sum"};
    // Sale items are joined to their sale because the filter's date column belongs to sales. The
    // select list starts with the salesman and the key, then follows the order of `summed`.
    const std::string rowsSql =
        articles ? "SELECT i.salesman, i.article_id, i.given_qnt, i.sale_price FROM sale_items i "
                   "JOIN sales s ON s.salesman = i.salesman AND s.id = i.sale_id" +
                       f.where
        : sales
            ? "SELECT s.salesman, s.customer_id, s.sale_total, s.paid_sum FROM sales s" + f.where
            : "SELECT s.salesman, s.customer_id, s.paid_sum FROM payments s" + f.where;

    // The salesman is compared first, so after sorting all the groups of one salesman lie side by
    // side with ascending ids. The name lookup below searches on both of these facts.
    struct Key {
        std::int64_t salesman, id;
        bool operator==(const Key& o) const { return salesman == o.salesman && id == o.id; }
        bool operator<(const Key& o) const {
            return salesman != o.salesman ? salesman < o.salesman : id < o.id;
        }
    };
    struct Line {
        Key key;
        // For payments the second value stays 0 and is never put into a row.
        double value[2];
    };
    // A database file is read like any other file: its cells may hold anything.
    auto refuse = [&](const char* column, const Value& v, const char* what) {
        // Returns the error instead of throwing it, so that the throw stands in `whole` and
        // `number`, where it ends the path that has no value to return.
        return Error("database " + db.name() + ": " + table + " holds a " + column + " \"" +
                     valueText(v) + "\" that is not " + what);
    };
    // Strict on the type: a double is refused even when it has no fraction, and so is a NULL.
    auto whole = [&](const Value& v, const char* column) {
        if (!std::holds_alternative<std::int64_t>(v))
            throw refuse(column, v, "a whole number");
        return std::get<std::int64_t>(v);
    };
    // Whole numbers are accepted too, since a cell holding 5 may arrive as an integer. A NULL is
    // refused, whereas SQL's SUM would skip it.
    auto number = [&](const Value& v, const char* column) {
        if (std::holds_alternative<double>(v))
            return std::get<double>(v);
        if (std::holds_alternative<std::int64_t>(v))
            return static_cast<double>(std::get<std::int64_t>(v));
        throw refuse(column, v, "a number");
    };
    std::vector<Line> lines;
    // Only the checked numbers are kept from each row, so the memory used grows with the rows of
    // the period but not with any texts.
    db.scan(rowsSql, f.params, [&](const Row& row) {
        Line line{{whole(row[0], "salesman"), whole(row[1], keyColumn)}, {0, 0}};
        if (articles) {
            const double quantity = number(row[2], summed[0]);
            line.value[0] = quantity;
            // A line of 3 pieces at 2.5 adds 3 to the quantity and 7.5 to the total. Multiplying
            // per line matters, as the price may differ between lines of one article.
            line.value[1] = quantity * number(row[3], summed[1]);
        } else {
            for (std::size_t i = 0; i < summed.size(); ++i)
                line.value[i] = number(row[2 + i], summed[i]);
        }
        lines.push_back(line);
    });
    // Stable: each key's rows stay in the order they came, the order of the additions.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.key < b.key; });

    // The name starts as an empty text, which is what the report shows for an id that the
    // salesman's last snapshot does not hold.
    struct Group {
        Key key;
        std::int64_t count = 0;
        double sum[2] = {0, 0};
        Value name = std::string();
    };
    std::vector<Group> groups;
    for (const Line& line : lines) {
        // Equal keys are neighbours after the sort, so comparing with the last group is enough.
        // Keys (1,5), (1,5), (1,9) give two groups with counts 2 and 1, and the groups come out in
        // key order.
        if (groups.empty() || !(groups.back().key == line.key))
            groups.push_back({line.key});
        Group& g = groups.back();
        ++g.count;
        g.sum[0] += line.value[0];
        g.sum[1] += line.value[1];
    }

    // Each salesman's names in one range of his last snapshot, which the table's key orders:
    // a join of the snapshot to the keys would seek each key's row.
    Filter only;
    // The period is left out on purpose of the lookup: a name is taken from the salesman's last
    // snapshot of all, even one later than the days reported.
    if (request.salesman > 0)
        only.add("salesman =", std::int64_t{request.salesman});
    const std::string namesSql = std::string("SELECT id, name FROM ") +
                                 (articles ? "snapshot_articles" : "snapshot_customers") +
                                 " WHERE salesman = $1 AND taken_on = $2 AND id >= $3 AND id <= $4";
    // With no groups there is nothing to name, so the query is skipped and the loops below have
    // nothing to do.
    const std::vector<Row> latest = groups.empty()
                                        ? std::vector<Row>()
                                        : db.query("SELECT salesman, MAX(taken_on) FROM snapshots" +
                                                       only.where + " GROUP BY salesman",
                                                   only.params);
    for (const Row& snapshot : latest) {
        if (!std::holds_alternative<std::int64_t>(snapshot[0]))
            continue; // no whole-number key matches it
        const std::int64_t salesman = std::get<std::int64_t>(snapshot[0]);
        // `first` and `end` bound this salesman's groups. Both searches need the groups sorted by
        // salesman, as the sort of the lines left them.
        const auto first = std::lower_bound(
            groups.begin(), groups.end(), salesman,
            [](const Group& g, std::int64_t code) { return g.key.salesman < code; });
        const auto end =
            std::upper_bound(first, groups.end(), salesman, [](std::int64_t code, const Group& g) {
                return code < g.key.salesman;
            });
        // A salesman may have snapshots but no rows in the period. Going on would read the key of
        // a group that is not his, or one past the last.
        if (first == end)
            continue;
        // The range runs from his smallest id to his greatest, so with groups 5, 9 and 40 it reads
        // every id from 5 to 40, and those without a group are dropped in the callback.
        db.scan(namesSql, {salesman, snapshot[1], first->key.id, std::prev(end)->key.id},
                [&](const Row& row) {
                    if (!std::holds_alternative<std::int64_t>(row[0]))
                        return;
                    const std::int64_t id = std::get<std::int64_t>(row[0]);
                    auto it = std::lower_bound(first, end, id, [](const Group& g, std::int64_t k) {
                        return g.key.id < k;
                    });
                    // The lower bound is only the first id not below the one sought, so it must be
                    // compared before its name is set.
                    if (it != end && it->key.id == id)
                        it->name = row[1];
                });
    }

    // One row reused: a report of many keys costs no row's allocation between the groups and
    // its lines.
    Row row;
    // The cells must follow totalsLayout: salesman, id, count, one or two sums, name. `each` may
    // move texts out of the row, so every cell is set afresh on each turn.
    for (Group& g : groups) {
        row.assign({g.key.salesman, g.key.id, g.count, g.sum[0]});
        // Sales and articles have two sums, payments one, which makes the row six or five cells
        // long.
        if (summed.size() == 2)
            row.emplace_back(g.sum[1]);
        row.push_back(std::move(g.name));
        each(row);
    }
}

// Describes the rows of totalsSql and of keyedTotals alike, so a column added, dropped or moved
// there needs the same change here. The key columns come first, then the count and the sums, and
// the name last.
Layout totalsLayout(ReportKind kind, ReportKey by) {
    Layout l;
    switch (by) {
    case ReportKey::Day:
        l.selected("day", Shown::Text);
        break;
    case ReportKey::Salesman:
        l.selected("salesman", Shown::Text);
        break;
    case ReportKey::Payment:
        l.selected("payment", Shown::Text);
        break;
    case ReportKey::Customer:
        // Two key columns, because keyedTotals groups by salesman and id together: the same
        // customer id under two salesmen gives two lines.
        l.selected("salesman", Shown::Text);
        l.selected("customer", Shown::Text);
        break;
    case ReportKey::Article:
        l.selected("salesman", Shown::Text);
        l.selected("article", Shown::Text);
        break;
    }
    if (by == ReportKey::Article) {
        l.selected("lines", Shown::Count);
        l.selected("quantity", Shown::Quantity);
        l.selected("total", Shown::Money);
    } else if (kind == ReportKind::Sales) {
        l.selected("count", Shown::Count);
        const std::size_t total = l.selected("total", Shown::Money);
        const std::size_t paid = l.selected("paid", Shown::Money);
        // No query selects this column; it is worked out from the two places just returned, so it
        // takes no cell from the row.
        l.difference("unpaid", Shown::Money, total, paid);
    } else {
        l.selected("count", Shown::Count);
        l.selected("sum", Shown::Money);
    }
    if (by == ReportKey::Customer || by == ReportKey::Article)
        l.selected("name", Shown::Text);
    return l;
}

} // namespace

// The match is exact, case included; any other text gives no value and leaves the message to the
// caller.
std::optional<ReportKind> parseReportKind(const std::string& text) {
    for (ReportKind k : {ReportKind::Sales, ReportKind::Payments, ReportKind::Stock})
        if (text == kindName(k))
            return k;
    return std::nullopt;
}

std::optional<ReportKey> parseReportKey(const std::string& text) {
    for (ReportKey k : {ReportKey::Day, ReportKey::Customer, ReportKey::Article,
                        ReportKey::Salesman, ReportKey::Payment})
        if (text == keyName(k))
            return k;
    return std::nullopt;
}

// An empty result means the request can be built. Nothing is read from a database, so it can be
// called before one is opened.
std::string requestRefusal(const ReportRequest& request) {
    const ReportKind kind = request.kind;
    // The default key must stay the same as in buildReport; otherwise the key checked here would
    // not be the one reported.
    const ReportKey by =
        request.by.value_or(kind == ReportKind::Stock ? ReportKey::Article : ReportKey::Day);
    // Sales go with every key. Payments go by day, customer or salesman, and stock by article or
    // salesman.
    const bool fits =
        kind == ReportKind::Sales ||
        (kind == ReportKind::Payments && by != ReportKey::Article && by != ReportKey::Payment) ||
        (kind == ReportKind::Stock && (by == ReportKey::Article || by == ReportKey::Salesman));
    if (!fits)
        return std::string(kindName(kind)) + " report cannot be by " + keyName(by);
    if (kind == ReportKind::Stock && request.from)
        return "stock report takes no --from: it shows each salesman's last snapshot up to --to";
    return {};
}

Report buildReport(Connection& db, const ReportRequest& request) {
    // Checked again here for callers that come straight to this function, since the code below
    // relies on the kind and key fitting together.
    const std::string refusal = requestRefusal(request);
    if (!refusal.empty())
        throw Error(refusal);
    const ReportKind kind = request.kind;
    const ReportKey by =
        request.by.value_or(kind == ReportKind::Stock ? ReportKey::Article : ReportKey::Day);

    std::string sql;
    Filter f;
    Layout layout;
    if (kind == ReportKind::Stock) {
        // Bare column names, because this filter goes inside latestSnapshots. An end day picks
        // each salesman's last snapshot on or before it.
        if (request.to)
            f.add("taken_on <=", isoDate(*request.to));
        if (request.salesman > 0)
            f.add("salesman =", std::int64_t{request.salesman});
        const std::string latest = "WITH " + latestSnapshots(f) + " ";
        if (by == ReportKey::Article) {
            // The plain join gives no line for a salesman whose last snapshot holds no articles.
            // The titles below follow this select list.
            sql = latest + "SELECT l.salesman, l.taken_on, a.id, a.name, a.measure_name, "
                           "a.qnt_left FROM latest l JOIN snapshot_articles a ON "
                           "a.salesman = l.salesman AND a.taken_on = l.taken_on "
                           "ORDER BY l.salesman, a.id";
            for (const char* title : {"salesman", "snapshot", "article", "name", "measure"})
                layout.selected(title, Shown::Text);
            layout.selected("quantity", Shown::Quantity);
        } else {
            // The left join keeps a salesman whose last snapshot is empty: COUNT(a.id) skips the
            // NULL and gives 0, and the NULL sum is shown as a zero quantity.
            sql = latest + "SELECT l.salesman, l.taken_on, COUNT(a.id), SUM(a.qnt_left) "
                           "FROM latest l LEFT JOIN snapshot_articles a ON "
                           "a.salesman = l.salesman AND a.taken_on = l.taken_on "
                           "GROUP BY l.salesman, l.taken_on ORDER BY l.salesman";
            layout.selected("salesman", Shown::Text);
            layout.selected("snapshot", Shown::Text);
            layout.selected("articles", Shown::Count);
            layout.selected("quantity", Shown::Quantity);
        }
    } else {
        const bool sales = kind == ReportKind::Sales;
        f = periodFilter(request, sales ? "s.sale_date" : "s.payment_date", "s.salesman");
        // Empty for a customer or article key, in which case keyedTotals runs its own queries and
        // this text is not used.
        sql = totalsSql(kind, by, f);
        layout = totalsLayout(kind, by);
    }

    Report report;
    // The header is filled from the layout, not from the rows, so a report without rows still has
    // its titles.
    for (const Layout::Column& c : layout.columns()) {
        report.header.push_back(c.title);
        report.numeric.push_back(c.shown != Shown::Text);
    }
    // Stock by article is left out: its rows need no summing and come with their names from the
    // query above.
    const bool keyed =
        kind != ReportKind::Stock && (by == ReportKey::Customer || by == ReportKey::Article);
    // One callback serves both sources, as each hands over a row it will fill again, so the texts
    // may be moved out of it.
    auto add = [&](Row& row) { report.rows.push_back(layout.line(std::move(row))); };
    if (keyed)
        keyedTotals(db, kind, by, request, f, add);
    else
        db.scan(sql, f.params, add);
    return report;
}

namespace {

// `build` run on the database opened for reading, its schema checked, in one read-only
// transaction.
template <class Build> auto readOnly(const std::string& target, Build build) {
    auto db = connectForReading(target);
    // Declared after the connection, so it is destroyed first, while the connection still exists.
    // The version check and the report then read within the same transaction.
    Transaction transaction(*db, Transaction::Kind::Read);
    // Version 0 is told apart first, because the answer to it is to collect, not to upgrade.
    const int version = schemaVersion(*db);
    if (version == 0)
        throw Error("database " + db->name() + " holds no collected data; collect into it first");
    if (version != kSchemaVersion) {
        const std::string ours = std::to_string(kSchemaVersion);
        throw Error("database " + db->name() + " has schema version " + std::to_string(version) +
                    (version > kSchemaVersion
                         ? ", newer than this tool's " + ours + "; use a newer routesales-data"
                         : ", older than this tool's " + ours + "; a collect into it upgrades it"));
    }
    // The result must own its data, since the transaction and the connection end when this
    // function returns.
    return build(*db);
}

// The snapshot's day and moment, or two empty texts when there is none.
std::pair<std::string, std::string> snapshotOf(Connection& db, const std::string& sql,
                                               const Row& params) {
    // The statement must select the day and the moment in that order; only the first row is looked
    // at, and a cell that is not a text counts as no snapshot.
    const std::vector<Row> rows = db.query(sql, params);
    if (rows.empty() || !std::holds_alternative<std::string>(rows[0][0]) ||
        !std::holds_alternative<std::string>(rows[0][1]))
        return {};
    return {std::get<std::string>(rows[0][0]), std::get<std::string>(rows[0][1])};
}

// Per article: the movements after the start snapshot up to the day's end ($2 to $5), summed
// before the day ($3), on it, and up to the device snapshot's moment ($4); the two snapshots'
// stock ($6, $7). An office article without a device id stays apart, under its office id.
const char* const kSettlementSql =
    "WITH mv AS ("
    "SELECT 1 AS mapped, i.article_id AS id, s.sale_date AS t, 0.0 AS loaded, 0.0 AS back, "
    "i.given_qnt AS sold FROM sale_items i JOIN sales s ON s.salesman = i.salesman AND "
    "s.id = i.sale_id WHERE s.salesman = $1 AND s.sale_date > $2 AND s.sale_date < $5 "
    "UNION ALL "
    "SELECT CASE WHEN m.device_id IS NULL THEN 0 ELSE 1 END, COALESCE(m.device_id, "
    "ll.article_id), l.applied_at, CASE WHEN ll.quantity > 0 THEN ll.quantity ELSE 0.0 END, "
    "CASE WHEN ll.quantity < 0 THEN -ll.quantity ELSE 0.0 END, 0.0 "
    "FROM load_lines ll JOIN loads l ON l.salesman = ll.salesman AND l.id = ll.load_id "
    "LEFT JOIN article_map m ON m.salesman = ll.salesman AND m.office_id = ll.article_id "
    "WHERE l.salesman = $1 AND l.applied_at > $2 AND l.applied_at < $5), "
    "agg AS (SELECT mapped, id, "
    "SUM(CASE WHEN t < $3 THEN loaded - back - sold ELSE 0.0 END) AS before_day, "
    "SUM(CASE WHEN t >= $3 THEN loaded ELSE 0.0 END) AS loaded, "
    "SUM(CASE WHEN t >= $3 THEN sold ELSE 0.0 END) AS sold, "
    "SUM(CASE WHEN t >= $3 THEN back ELSE 0.0 END) AS back, "
    "SUM(CASE WHEN t <= $4 THEN loaded - back - sold ELSE 0.0 END) AS to_device "
    "FROM mv GROUP BY mapped, id), "
    "b AS (SELECT id, qnt_left FROM snapshot_articles WHERE salesman = $1 AND taken_on = $6), "
    "d AS (SELECT id, qnt_left FROM snapshot_articles WHERE salesman = $1 AND taken_on = $7), "
    "k AS (SELECT mapped, id FROM agg UNION SELECT 1, id FROM b UNION SELECT 1, id FROM d), "
    "r AS (SELECT k.mapped, k.id, COALESCE(b.qnt_left, 0.0) + COALESCE(a.before_day, 0.0) AS "
    "start_qnt, COALESCE(a.loaded, 0.0) AS loaded, COALESCE(a.sold, 0.0) AS sold, "
    "COALESCE(a.back, 0.0) AS back, COALESCE(d.qnt_left, 0.0) AS device, "
    "COALESCE(b.qnt_left, 0.0) + COALESCE(a.to_device, 0.0) AS at_device FROM k "
    "LEFT JOIN agg a ON a.mapped = k.mapped AND a.id = k.id "
    "LEFT JOIN b ON k.mapped = 1 AND b.id = k.id LEFT JOIN d ON k.mapped = 1 AND d.id = k.id) "
    "SELECT CASE WHEN r.mapped = 1 THEN r.id END, CASE WHEN r.mapped = 1 THEN m.office_id "
    "ELSE r.id END, COALESCE(n.name, ''), r.start_qnt, r.loaded, r.sold, r.back, "
    "r.start_qnt + r.loaded - r.sold - r.back, r.device, r.device - r.at_device FROM r "
    "LEFT JOIN article_map m ON r.mapped = 1 AND m.salesman = $1 AND m.device_id = r.id "
    "LEFT JOIN snapshot_articles n ON r.mapped = 1 AND n.salesman = $1 AND n.id = r.id AND "
    "n.taken_on = (SELECT MAX(taken_on) FROM snapshots WHERE salesman = $1) "
    "ORDER BY r.mapped DESC, r.id";

} // namespace

Report readReport(const std::string& target, const ReportRequest& request) {
    return readOnly(target, [&](Connection& db) { return buildReport(db, request); });
}

// The difference is taken at the device snapshot's moment, not at the day's end. With 10 at the
// start, 5 loaded and 3 sold before a noon snapshot of 12, and 2 sold later, 10 are expected at
// the end of the day, yet the difference is 0, because 10 + 5 - 3 is the 12 the device showed.
Settlement buildSettlement(Connection& db, int salesman, const DateTime& day) {
    Settlement out;
    out.salesman = salesman;
    out.day = isoDate(day);
    const Value code{std::int64_t{salesman}};
    // The start must lie strictly before the day, while the device query below also takes the day
    // itself. With no snapshot on the day, both find the same one.
    const auto [startOn, startAt] =
        snapshotOf(db,
                   "SELECT taken_on, taken_at FROM snapshots WHERE salesman = $1 AND "
                   "taken_on < $2 ORDER BY taken_on DESC LIMIT 1",
                   {code, out.day});
    const auto [deviceOn, deviceAt] =
        snapshotOf(db,
                   "SELECT taken_on, taken_at FROM snapshots WHERE salesman = $1 AND "
                   "taken_on <= $2 ORDER BY taken_on DESC LIMIT 1",
                   {code, out.day});
    out.startSnapshot = startAt;
    out.deviceSnapshot = deviceAt;

    // The day's sales and payments: the period filter of the other reports, over one day.
    ReportRequest request;
    request.from = day;
    request.to = day;
    request.salesman = salesman;
    // For a given salesman it holds three parameters, with the end of the period at index 1, or
    // two when the end is left out.
    const Filter sales = periodFilter(request, "s.sale_date", "s.salesman");
    // Its upper bound, or one past every time of the last day of year 9999.
    const std::string dayEnd =
        sales.params.size() == 3 ? std::get<std::string>(sales.params[1]) : out.day + " 99:99:99";

    // Ten columns in the order of the last SELECT in kSettlementSql. The article cell is empty for
    // an office article without a device id.
    Layout articles;
    articles.selected("article", Shown::Text);
    articles.selected("office", Shown::Text);
    articles.selected("name", Shown::Text);
    for (const char* title :
         {"start", "loaded", "sold", "taken back", "expected", "device", "difference"})
        articles.selected(title, Shown::Quantity);
    for (const Layout::Column& c : articles.columns()) {
        out.articles.header.push_back(c.title);
        out.articles.numeric.push_back(c.shown != Shown::Text);
    }
    for (const Row& row :
         db.query(kSettlementSql, {code, startAt, out.day, deviceAt, dayEnd, startOn, deviceOn}))
        out.articles.rows.push_back(articles.line(row));

    // This layout has five columns: payment, count, total, paid and unpaid. The two rows added by
    // hand below need five cells each to stay in line with it.
    const Layout money = totalsLayout(ReportKind::Sales, ReportKey::Payment);
    for (const Layout::Column& c : money.columns()) {
        out.money.header.push_back(c.title);
        out.money.numeric.push_back(c.shown != Shown::Text);
    }
    for (const Row& row :
         db.query(totalsSql(ReportKind::Sales, ReportKey::Payment, sales), sales.params))
        out.money.rows.push_back(money.line(row));
    // An aggregate without GROUP BY gives one row even when nothing matches, so taking the first
    // is sound. The AND can follow directly because the day's start always puts a WHERE in the
    // filter.
    const Row cashSales =
        db.query("SELECT SUM(s.paid_sum) FROM sales s" + sales.where + " AND s.payment_method = 1",
                 sales.params)[0];
    const Filter payments = periodFilter(request, "s.payment_date", "s.salesman");
    const Row collected = db.query(
        "SELECT COUNT(*), SUM(s.paid_sum) FROM payments s" + payments.where, payments.params)[0];
    // Sales paid by other methods are left out, but the payments collected count in full. Cash
    // sales of 120 and debt payments of 30 make 150 to hand in; a NULL sum adds 0.
    const double cash = numberOf(cashSales[0]) + numberOf(collected[1]);
    // The empty texts stand under "total" and "unpaid", which a debt payment does not have; the
    // sum goes under "paid".
    out.money.rows.push_back({"debt payments", Layout::shownText(collected[0], Shown::Count), "",
                              Layout::shownText(collected[1], Shown::Money), ""});
    out.money.rows.push_back(
        {"cash to hand in", "", "", Layout::shownText(cash, Shown::Money), ""});
    return out;
}

Settlement readSettlement(const std::string& target, int salesman, const DateTime& day) {
    return readOnly(target, [&](Connection& db) { return buildSettlement(db, salesman, day); });
}

// Gives cells only, the header as the first row; quoting and separators are left to whoever writes
// them.
std::vector<std::vector<std::string>> reportCsvRows(const Report& report) {
    std::vector<std::vector<std::string>> rows{report.header};
    for (const auto& line : report.rows) {
        std::vector<std::string> cells = line;
        // Spreadsheets take a cell that starts with one of these characters as a formula, so a
        // text such as =A1 gets an apostrophe in front. Numeric columns are passed over, or a
        // negative amount would turn into text.
        for (std::size_t i = 0; i < cells.size() && i < report.numeric.size(); ++i)
            if (!report.numeric[i] && !cells[i].empty() &&
                std::string_view("=+-@\t\r").find(cells[i][0]) != std::string_view::npos)
                cells[i].insert(0, 1, '\'');
        rows.push_back(std::move(cells));
    }
    return rows;
}

namespace {

// The cell with its control characters and backslashes written as escapes.
std::string visible(const std::string& cell) {
    // The backslash is escaped too, so that a cell holding a backslash and an "n" does not look
    // the same as one holding a line break.
    std::string out;
    for (char c : cell) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would pass the test
        // for control characters; as unsigned values they are 0x80 or more and go through
        // unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (u < 0x20 || u == 0x7f) {
            // Two digits each time, high half first: the byte 0x1b is written as \x1b.
            const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else
            out += c;
    }
    return out;
}

std::string alignedText(const Report& report) {
    // The header sets the number of columns; cells beyond it are neither measured nor printed.
    std::vector<std::size_t> widths(report.header.size(), 0);
    auto measure = [&](const std::vector<std::string>& line) {
        for (std::size_t i = 0; i < line.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], text::length(line[i]));
    };
    measure(report.header);
    for (const auto& line : report.rows)
        measure(line);
    auto render = [&](const std::vector<std::string>& line) {
        std::string out;
        for (std::size_t i = 0; i < line.size() && i < widths.size(); ++i) {
            const int w = static_cast<int>(widths[i]);
            // The last cell of this line, which may be shorter than the header. Left unpadded when
            // it is a text, so the line does not end in spaces.
            const bool last = i + 1 == line.size();
            if (i > 0)
                out += "  ";
            // `numeric` is read without a bounds check, so it needs an entry for each header
            // title, as buildReport and buildSettlement give it.
            out += report.numeric[i] ? text::padLeft(line[i], w)
                   : last            ? line[i]
                                     : text::padRight(line[i], w);
        }
        return out + "\n";
    };
    std::string out = render(report.header);
    for (const auto& line : report.rows)
        out += render(line);
    return out;
}

} // namespace

std::string reportText(const Report& report) {
    // Works on a copy, and escapes before anything is measured: the widths must fit the escaped
    // text, and a line break in a name would tear the table apart.
    Report shown = report;
    for (auto& line : shown.rows)
        for (std::string& cell : line)
            cell = visible(cell);
    return alignedText(shown);
}

// The two snapshot moments are texts read from the database, so they pass through the same
// escaping as the cells. An empty one means that no snapshot was found.
std::string settlementText(const Settlement& s) {
    const std::string head = "salesman " + std::to_string(s.salesman) + ", " + s.day;
    std::string out =
        head + ": start from " +
        (s.startSnapshot.empty() ? "no stock, no snapshot before the day"
                                 : "the snapshot of " + visible(s.startSnapshot)) +
        "\n" + head + ": device stock " +
        (s.deviceSnapshot.empty() ? "unknown, no snapshot up to the day"
                                  : "of the snapshot of " + visible(s.deviceSnapshot)) +
        "\n";
    return out + "\n" + reportText(s.articles) + "\n" + reportText(s.money);
}

} // namespace rs::office
