#include "office/report.h"

#include "base/conversions.h"
#include "base/error.h"
#include "base/text.h"
#include "office/schema.h"

#include <algorithm>
#include <string_view>

namespace rs::office {

namespace {

enum class Shown { Text, Count, Money, Quantity };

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
    struct Column {
        const char* title;
        Shown shown;
        // A selected column: none. A computed one: the difference of the cells selected as
        // `minuend` and `subtrahend`.
        std::optional<std::size_t> minuend, subtrahend;
    };

    // Adds a column the query selects; returns its place in the query's row.
    std::size_t selected(const char* title, Shown shown) {
        columns_.push_back({title, shown, std::nullopt, std::nullopt});
        return selectedCount_++;
    }
    void difference(const char* title, Shown shown, std::size_t minuend, std::size_t subtrahend) {
        columns_.push_back({title, shown, minuend, subtrahend});
    }

    const std::vector<Column>& columns() const { return columns_; }

    // The row's cells as the report shows them; a row shorter than the query's ends early.
    std::vector<std::string> line(const Row& row) const {
        std::vector<std::string> out;
        std::size_t next = 0;
        for (const Column& c : columns_) {
            if (!c.minuend) {
                if (next == row.size())
                    break;
                out.push_back(shownText(row[next++], c.shown));
            } else if (*c.minuend < next && *c.subtrahend < next) {
                out.push_back(
                    shownText(numberOf(row[*c.minuend]) - numberOf(row[*c.subtrahend]), c.shown));
            }
        }
        return out;
    }

private:
    static std::string shownText(const Value& v, Shown how);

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
        return std::holds_alternative<std::int64_t>(v) ? std::to_string(std::get<std::int64_t>(v))
                                                       : NumberToText(0, numberOf(v));
    case Shown::Text:
        break;
    }
    if (std::holds_alternative<std::string>(v))
        return std::get<std::string>(v);
    if (std::holds_alternative<std::int64_t>(v))
        return std::to_string(std::get<std::int64_t>(v));
    return "";
}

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
    }
    return "";
}

// The WHERE clause over the period and salesman, its parameters numbered from 1.
struct Filter {
    std::string where;
    Row params;

    void add(const std::string& condition, Value value) {
        params.push_back(std::move(value));
        where += (where.empty() ? " WHERE " : " AND ") + condition + " $" +
                 std::to_string(params.size());
    }
};

Filter periodFilter(const ReportRequest& r, const char* dateColumn, const char* salesmanColumn) {
    Filter f;
    if (r.from)
        f.add(std::string(dateColumn) + " >=", isoDate(*r.from));
    // Dates with a time sort after their day's bare date, before the next day's; no date is
    // after the last day of year 9999, whose next day has no text of the same shape.
    if (r.to && nextDay(*r.to).year <= 9999)
        f.add(std::string(dateColumn) + " <", isoDate(nextDay(*r.to)));
    if (r.salesman > 0)
        f.add(std::string(salesmanColumn) + " =", std::int64_t{r.salesman});
    return f;
}

// Each salesman's last snapshot among those the filter keeps, as the common table "latest".
std::string latestSnapshots(const Filter& f = {}) {
    return "latest AS (SELECT salesman, MAX(taken_on) AS taken_on FROM snapshots" + f.where +
           " GROUP BY salesman)";
}

// Sales and payments: the totals by key of one table of dated rows.
std::string totalsSql(ReportKind kind, ReportKey by, const Filter& f) {
    const bool sales = kind == ReportKind::Sales;
    const std::string table = sales ? "sales s" : "payments s";
    const std::string date = sales ? "s.sale_date" : "s.payment_date";
    const std::string sums = sales ? "COUNT(*) AS n, SUM(s.sale_total) AS total, "
                                     "SUM(s.paid_sum) AS paid"
                                   : "COUNT(*) AS n, SUM(s.paid_sum) AS paid";
    switch (by) {
    case ReportKey::Day:
        return "SELECT substr(" + date + ", 1, 10), " + sums + " FROM " + table + f.where +
               " GROUP BY substr(" + date + ", 1, 10) ORDER BY 1";
    case ReportKey::Salesman:
        return "SELECT s.salesman, " + sums + " FROM " + table + f.where +
               " GROUP BY s.salesman ORDER BY 1";
    case ReportKey::Customer:
        return "WITH " + latestSnapshots() + ", t AS (SELECT s.salesman, s.customer_id, " + sums +
               " FROM " + table + f.where +
               " GROUP BY s.salesman, s.customer_id) "
               "SELECT t.*, COALESCE(c.name, '') FROM t "
               "LEFT JOIN latest l ON l.salesman = t.salesman "
               "LEFT JOIN snapshot_customers c ON c.salesman = t.salesman AND "
               "c.taken_on = l.taken_on AND c.id = t.customer_id "
               "ORDER BY t.salesman, t.customer_id";
    case ReportKey::Article:
        return "WITH " + latestSnapshots() +
               ", t AS (SELECT i.salesman, i.article_id, COUNT(*) AS n, SUM(i.given_qnt) AS qnt, "
               "SUM(i.given_qnt * i.sale_price) AS total FROM sale_items i JOIN sales s ON "
               "s.salesman = i.salesman AND s.id = i.sale_id" +
               f.where +
               " GROUP BY i.salesman, i.article_id) "
               "SELECT t.*, COALESCE(a.name, '') FROM t "
               "LEFT JOIN latest l ON l.salesman = t.salesman "
               "LEFT JOIN snapshot_articles a ON a.salesman = t.salesman AND "
               "a.taken_on = l.taken_on AND a.id = t.article_id "
               "ORDER BY t.salesman, t.article_id";
    }
    return "";
}

Layout totalsLayout(ReportKind kind, ReportKey by) {
    Layout l;
    switch (by) {
    case ReportKey::Day:
        l.selected("day", Shown::Text);
        break;
    case ReportKey::Salesman:
        l.selected("salesman", Shown::Text);
        break;
    case ReportKey::Customer:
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

std::optional<ReportKind> parseReportKind(const std::string& text) {
    for (ReportKind k : {ReportKind::Sales, ReportKind::Payments, ReportKind::Stock})
        if (text == kindName(k))
            return k;
    return std::nullopt;
}

std::optional<ReportKey> parseReportKey(const std::string& text) {
    for (ReportKey k :
         {ReportKey::Day, ReportKey::Customer, ReportKey::Article, ReportKey::Salesman})
        if (text == keyName(k))
            return k;
    return std::nullopt;
}

std::string requestRefusal(const ReportRequest& request) {
    const ReportKind kind = request.kind;
    const ReportKey by =
        request.by.value_or(kind == ReportKind::Stock ? ReportKey::Article : ReportKey::Day);
    const bool fits =
        kind == ReportKind::Sales || (kind == ReportKind::Payments && by != ReportKey::Article) ||
        (kind == ReportKind::Stock && (by == ReportKey::Article || by == ReportKey::Salesman));
    if (!fits)
        return std::string(kindName(kind)) + " report cannot be by " + keyName(by);
    if (kind == ReportKind::Stock && request.from)
        return "stock report takes no --from: it shows each salesman's last snapshot up to --to";
    return {};
}

Report buildReport(Connection& db, const ReportRequest& request) {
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
        if (request.to)
            f.add("taken_on <=", isoDate(*request.to));
        if (request.salesman > 0)
            f.add("salesman =", std::int64_t{request.salesman});
        const std::string latest = "WITH " + latestSnapshots(f) + " ";
        if (by == ReportKey::Article) {
            sql = latest + "SELECT l.salesman, l.taken_on, a.id, a.name, a.measure_name, "
                           "a.qnt_left FROM latest l JOIN snapshot_articles a ON "
                           "a.salesman = l.salesman AND a.taken_on = l.taken_on "
                           "ORDER BY l.salesman, a.id";
            for (const char* title : {"salesman", "snapshot", "article", "name", "measure"})
                layout.selected(title, Shown::Text);
            layout.selected("quantity", Shown::Quantity);
        } else {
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
        sql = totalsSql(kind, by, f);
        layout = totalsLayout(kind, by);
    }

    Report report;
    for (const Layout::Column& c : layout.columns()) {
        report.header.push_back(c.title);
        report.numeric.push_back(c.shown != Shown::Text);
    }
    for (const Row& row : db.query(sql, f.params))
        report.rows.push_back(layout.line(row));
    return report;
}

Report readReport(const std::string& target, const ReportRequest& request) {
    auto db = connectForReading(target);
    Transaction transaction(*db, Transaction::Kind::Read);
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
    return buildReport(*db, request);
}

std::vector<std::vector<std::string>> reportCsvRows(const Report& report) {
    std::vector<std::vector<std::string>> rows{report.header};
    for (const auto& line : report.rows) {
        std::vector<std::string> cells = line;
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
    std::string out;
    for (char c : cell) {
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
            const bool last = i + 1 == line.size();
            if (i > 0)
                out += "  ";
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
    Report shown = report;
    for (auto& line : shown.rows)
        for (std::string& cell : line)
            cell = visible(cell);
    return alignedText(shown);
}

} // namespace rs::office
