// The ledger and policy checks behind the C interface: a front end asks
// what an import would make of a ledger before it imports it.
#include <ledgrove/audit.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "capi/audit_handle.h"
#include "capi/guard.h"
#include "engine/ledger_check.h"
#include "engine/policy_check.h"

namespace {

// Runs `body` for the handle's result text; on a failure gives null with
// the failure recorded on the handle.
template <typename Body>
const char* json_result(AuditHandle* h, Body&& body) noexcept {
  return ledgrove::capi::guard_value(h, static_cast<const char*>(nullptr), [&] {
    h->result_text = body();
    return h->result_text.c_str();
  });
}

}  // namespace

extern "C" {

const char* audit_check_ledger_json(AuditHandle* h, const uint8_t* data, uint32_t len,
                                    const char* options) {
  if (h == nullptr || (data == nullptr && len != 0)) return nullptr;
  return json_result(h, [&] {
    ledgrove::LedgerCheckOptions parsed;
    const std::string error =
        ledgrove::parse_check_options(options != nullptr ? options : "", parsed);
    if (!error.empty()) throw std::invalid_argument(error);
    h->mapped_ledger.clear();
    ledgrove::LedgerReport report = ledgrove::check_ledger(data, len, h->engine, parsed);
    std::string json = ledgrove::ledger_report_json(report);
    h->mapped_ledger = std::move(report.mapped);
    return json;
  });
}

const uint8_t* audit_check_mapped_ledger(AuditHandle* h, uint32_t* len) {
  if (len != nullptr) *len = 0;
  if (h == nullptr || len == nullptr || h->mapped_ledger.empty()) return nullptr;
  *len = static_cast<uint32_t>(h->mapped_ledger.size());
  return reinterpret_cast<const uint8_t*>(h->mapped_ledger.data());
}

const char* audit_check_policy_json(AuditHandle* h, const char* text, uint32_t len) {
  if (h == nullptr || (text == nullptr && len != 0)) return nullptr;
  return json_result(h, [&] {
    return ledgrove::policy_findings_json(
        ledgrove::check_policy_text(std::string_view(text != nullptr ? text : "", len)));
  });
}

}  // extern "C"
