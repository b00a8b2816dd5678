// Amounts for people: cents shown as currency units with two decimals.
#ifndef LEDGROVE_CLI_MONEY_H_
#define LEDGROVE_CLI_MONEY_H_

#include "engine/cents_text.h"

namespace ledgrove::cli {

using ledgrove::format_cents;

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_MONEY_H_
