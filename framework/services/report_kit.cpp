/*
 * Writes values as event text, puts a service's id in front of its native calls, and reads or
 * writes one field of a service's sub-table through load and save callbacks that may be unset.
 */
#include "framework/services/report_kit.hpp"

#include <cstdio>

namespace zq {

std::string event_text(const Value& v) {
    if (const double* d = v.if_number()) {
        char buf[32];
        // The g format drops trailing zeros, so 7.0 is written as 7 and 2.5 stays 2.5.
        std::snprintf(buf, sizeof buf, "%.14g", *d);
        return buf;
    }
    return std::string(v.string_or(""));
}

Value native_call(NativeBridge& bridge, int srv_id, std::string_view op, std::vector<Value> args) {
    std::vector<Value> all;
    all.reserve(args.size() + 1);
    all.push_back(Value(srv_id));
    for (Value& a : args) all.push_back(std::move(a));
    return bridge.call(op, std::move(all));
}

Value global_field(const std::function<TablePtr()>& load, std::string_view sub, std::string_view key) {
    const TablePtr global = load ? load() : nullptr;
    const Table* t = global ? global->get(sub).if_table() : nullptr;
    return t ? t->get(key) : Value();
}

void set_global_field(const std::function<TablePtr()>& load, const std::function<void(const TablePtr&)>& save,
                      std::string_view sub, std::string_view key, const Value& value) {
    TablePtr global = load ? load() : nullptr;
    if (!global) global = Table::make();
    // Anything under sub that is not a table is replaced, because as_table() below needs one to
    // write into.
    if (!global->get(sub).is_table()) global->set(sub, Table::make());
    global->get(sub).as_table()->set(key, value);
    if (save) save(global);
}

}  // namespace zq
