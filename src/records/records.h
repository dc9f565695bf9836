#pragma once

// TCustomer and TArticle: one row of customers.xml or articles.xml in memory.

#include <cstdint>
#include <string>

namespace rs {

class Table;

// The text the program writes a price or a debt in (money: two decimals, 3 gives "3.00"), and a
// stock (quantity: three decimals, 12.5 gives "12.500"): the forms of the editors' saves.
std::string moneyText(double value);
std::string stockText(double value);

class TCustomer {
public:
    std::string barcode;
    std::int32_t id = -1; // -1: no customer loaded
    std::string name;
    std::string address;
    std::string bulstat;
    double duty = 0;
    std::string mol;
    std::string obj_address;
    std::string tax_no;
    std::int32_t discount_index = 0;
    bool vat_registered = false;
    std::string vat_id;

    // id -1, every text empty, duty 0, discount_index 0, vat_registered false.
    void Clear();

    // Clears, then finds the customer whose barcode, or else whose id, key-matches the code
    // (whole cell, letter case ignored; the code is not trimmed) and sets id only.
    // An unreadable customers.xml shows its reading error for each of the two look-ups and
    // gives false. Throws ConversionError when the found id is not a whole number.
    bool FindByCode(const std::string& code);

    // Clears, then fills all twelve fields from the first customers.xml row whose id
    // key-matches the number. Throws RangeError when there is no such row, ConversionError
    // for a cell that is not a number, and the load errors of the file.
    void LoadById(std::int32_t customerId);

    // Clears, then fills the fields from the first data row of the table whose id cell is
    // exactly the number's text. False (record cleared) when there is no id column or row.
    bool LoadFromTable(const Table& table, std::int32_t customerId);

    // Writes every field but id into the row whose id cell is exactly the record's id, in the
    // order name, barcode, tax_no, bulstat, address, mol, obj_address, duty (two decimals),
    // discount_index, vat_registered ("T"/"F"), vat_id; missing columns are skipped. Does
    // nothing when no row has the id. The table is not saved.
    void WriteToTable(Table& table) const;

    // Adds a row at the end holding the id, then WriteToTable. The table is not saved.
    void AppendToTable(Table& table) const;
};

class TArticle {
public:
    std::string barcode;
    std::int32_t id = -1; // -1: no article
    std::string name;
    double base_price = 0; // "price" as read for a sale
    std::string measure_name;
    double customer_price = 0; // the price of the customer's level
    double qnt_left = 0;
    std::int32_t row = -1; // the table row read from or appended as
    double price = 0;      // "price" as read and written by the editor
    double price1 = 0, price2 = 0, price3 = 0, price4 = 0, price5 = 0;

    // id and row -1, texts empty, numbers 0.
    void Clear();

    // Reads id, name, barcode, base_price, measure_name, customer_price and qnt_left from the
    // row (not clearing first) and sets row. Level n <= 0 takes "price", n >= 1 the column
    // "price<n>". Throws ConversionError for a number cell that is empty or not a number
    // (a level above 5 names a missing column, whose empty cell fails so), RangeError for a
    // row outside the table.
    void LoadFromRow(const Table& table, std::int32_t rowIndex, std::int32_t level);

    // Clears, then reads the editor's fields from the first data row whose id cell is exactly
    // the number's text. False (record cleared) when there is no id column or row.
    bool LoadFromTable(const Table& table, std::int32_t articleId);

    // Writes name, barcode, price, measure_name, qnt_left (three decimals) and price1..price5
    // into row `row`; id, base_price and customer_price are not written. Not saved.
    void WriteToTable(Table& table) const;

    // Adds a row at the end, sets row to it, writes the id, then WriteToTable. Not saved.
    void AppendToTable(Table& table);

    // The level prices by level 1..5 (0 for any other level).
    double levelPrice(int level) const;
};

} // namespace rs
