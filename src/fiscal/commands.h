#pragma once

// The words of the fiscal printer that the command lists, the sender and the simulator share:
// command codes, named status bits and the command-list line. Nothing here sends a byte.

#include <string>
#include <string_view>

namespace rs::fiscal {

// The operator password a device comes with, and so the program's FiscalPassword when the
// settings give none.
inline constexpr std::string_view kFactoryPassword = "8491";

// ---- command codes ----

namespace cmd {
inline constexpr int kOpenService = 38;  // open service (non-fiscal) receipt
inline constexpr int kCloseService = 39; // close service receipt
inline constexpr int kServiceText = 42;  // service text line
inline constexpr int kOpenFiscal = 48;   // op,password,till
inline constexpr int kSaleLine = 49;     // text TAB taxgroup price[*qty]
inline constexpr int kPayment = 53;      // the total and its payment
inline constexpr int kCloseFiscal = 56;
inline constexpr int kCancelFiscal = 60; // only before the payment
inline constexpr int kDateTime = 62;
inline constexpr int kDailyReport = 69;  // "0" Z, "2" X
inline constexpr int kStatus = 74;       // "X": the six status bytes
inline constexpr int kTransaction = 76;  // "T": Open,Items,Amount[,Tender]
inline constexpr int kMemoryReport = 79; // fiscal memory, "MMYY" for a month
inline constexpr int kDiagnostic = 90;   // model and firmware

// The lowest and highest code a request may carry.
inline constexpr int kFirst = 0x20, kLast = 0xFF;
} // namespace cmd

// ---- status bits (byte.bit of the six status bytes) ----

struct StatusBit {
    int byte, bit;
};

namespace bit {
// Byte 0; kGeneralError is set with every error.
inline constexpr StatusBit kSyntax{0, 0}, kBadCommand{0, 1}, kClockNotSet{0, 2},
    kPrinterFault{0, 4}, kGeneralError{0, 5}, kCoverOpen{0, 6};
// Byte 1.
inline constexpr StatusBit kOverflow{1, 0}, kNotAllowed{1, 1}, kMemoryReset{1, 2},
    kLowBattery{1, 3};
// Byte 2: paper and the open receipt.
inline constexpr StatusBit kNoPaper{2, 0}, kPaperLow{2, 1}, kFiscalOpen{2, 3}, kServiceOpen{2, 5};
// Byte 4: the fiscal memory.
inline constexpr StatusBit kFiscalMemoryLow{4, 3}, kFiscalMemoryFull{4, 4},
    kFiscalMemoryError{4, 5};
} // namespace bit

// ---- the command-list line: "CMD->code->data" ----

inline constexpr std::string_view kLineStart = "CMD->";
inline constexpr std::string_view kLineArrow = "->";

// The line of one command, the data as it is (the caller keeps line ends out of it).
inline std::string commandLine(int code, std::string_view data) {
    std::string line(kLineStart);
    line += std::to_string(code);
    line += kLineArrow;
    line += data;
    return line;
}

} // namespace rs::fiscal
