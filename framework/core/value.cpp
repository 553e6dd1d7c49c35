#include "framework/core/value.hpp"

#include <cmath>
#include <limits>

namespace zq {

namespace {

const Value k_nil{};

// Largest position kept in the array part; beyond it keys stay keyed so a
// key such as 1e300 cannot ask for a huge vector.
constexpr double k_max_array_index = 9007199254740992.0;  // 2^53

bool array_index(const Key& k, std::size_t& out) {
    if (!k.is_number()) return false;
    const double d = k.number();
    if (d < 1 || d > k_max_array_index || !is_integral(d)) return false;
    out = static_cast<std::size_t>(d);
    return true;
}

[[noreturn]] void type_mismatch(std::string_view wanted, const Value& got) {
    throw ValueError(std::string(wanted) + " expected, got " + std::string(got.type_name()));
}

}  // namespace

bool is_integral(double d) { return std::isfinite(d) && std::floor(d) == d; }

std::string_view Value::type_name() const {
    switch (type()) {
        case Type::nil: return "nil";
        case Type::boolean: return "boolean";
        case Type::number: return "number";
        case Type::string: return "string";
        case Type::table: return "table";
    }
    return "nil";
}

bool Value::as_bool() const {
    if (!is_bool()) type_mismatch("boolean", *this);
    return std::get<bool>(m_v);
}

double Value::as_number() const {
    if (!is_number()) type_mismatch("number", *this);
    return std::get<double>(m_v);
}

const std::string& Value::as_string() const {
    if (!is_string()) type_mismatch("string", *this);
    return std::get<std::string>(m_v);
}

const TablePtr& Value::as_table() const {
    if (!is_table()) type_mismatch("table", *this);
    return std::get<TablePtr>(m_v);
}

Table* Value::if_table() const {
    const auto* t = std::get_if<TablePtr>(&m_v);
    return t ? t->get() : nullptr;
}

bool operator==(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    if (a.is_table()) {
        const Table* ta = a.if_table();
        const Table* tb = b.if_table();
        return ta == tb || ta->deep_equals(*tb);
    }
    return a.m_v == b.m_v;
}

bool same(const Value& a, const Value& b) {
    if (a.is_table() && b.is_table()) return a.if_table() == b.if_table();
    return a == b;
}

Value Value::deep_copy() const {
    if (const Table* t = if_table()) return Value(t->deep_copy());
    return *this;
}

Key::Key(double d) : m_k(d == 0 ? 0.0 : d) {
    if (std::isnan(d)) throw ValueError("table key is NaN");
}

Key Key::from(const Value& v) {
    if (const double* d = v.if_number()) return Key(*d);
    if (const std::string* s = v.if_string()) return Key(*s);
    throw ValueError("table key must be a number or a string, got " + std::string(v.type_name()));
}

Value Key::to_value() const {
    if (is_number()) return Value(number());
    return Value(string());
}

std::strong_ordering operator<=>(const Key& a, const Key& b) {
    if (a.is_number() != b.is_number()) return a.is_number() ? std::strong_ordering::less : std::strong_ordering::greater;
    if (a.is_number()) {
        // NaN is refused at construction, so the partial order is total here.
        const double x = a.number();
        const double y = b.number();
        return x < y ? std::strong_ordering::less : (y < x ? std::strong_ordering::greater : std::strong_ordering::equal);
    }
    return a.string() <=> b.string();
}

Table::Table(std::initializer_list<Value> list) {
    for (const Value& v : list) push(v);
}

TablePtr Table::make_record(std::initializer_list<std::pair<std::string_view, Value>> fields) {
    auto t = make();
    for (const auto& [name, v] : fields) t->set(name, v);
    return t;
}

const Value& Table::at(std::size_t index) const {
    if (index < 1 || index > m_array.size()) return k_nil;
    return m_array[index - 1];
}

void Table::push(Value v) {
    if (v.is_nil()) return;
    m_array.push_back(std::move(v));
    absorb_following_keys();
}

void Table::insert_at(std::size_t index, Value v) {
    if (index < 1 || index > m_array.size() + 1) throw ValueError("position out of bounds");
    if (v.is_nil()) return;
    m_array.insert(m_array.begin() + static_cast<std::ptrdiff_t>(index - 1), std::move(v));
    absorb_following_keys();
}

Value Table::remove_at(std::size_t index) {
    if (index < 1 || index > m_array.size()) return Value();
    Value out = std::move(m_array[index - 1]);
    m_array.erase(m_array.begin() + static_cast<std::ptrdiff_t>(index - 1));
    return out;
}

const Value& Table::get(const Key& k) const {
    std::size_t i = 0;
    if (array_index(k, i)) {
        if (i <= m_array.size()) return m_array[i - 1];
    }
    auto it = m_keyed.find(k);
    return it == m_keyed.end() ? k_nil : it->second;
}

const Value& Table::get(std::string_view name) const {
    auto it = m_keyed.find(name);
    return it == m_keyed.end() ? k_nil : it->second;
}

void Table::set(const Key& k, Value v) {
    std::size_t i = 0;
    if (array_index(k, i) && i <= m_array.size() + 1) {
        if (!v.is_nil()) {
            if (i <= m_array.size()) {
                m_array[i - 1] = std::move(v);
            } else {
                m_array.push_back(std::move(v));
                absorb_following_keys();
            }
            return;
        }
        if (i > m_array.size()) return;
        // A hole splits the array: entries after it move to the keyed part.
        for (std::size_t j = i + 1; j <= m_array.size(); ++j) {
            m_keyed.emplace(Key(static_cast<double>(j)), std::move(m_array[j - 1]));
        }
        m_array.resize(i - 1);
        return;
    }
    if (v.is_nil()) {
        m_keyed.erase(k);
    } else {
        m_keyed.insert_or_assign(k, std::move(v));
    }
}

void Table::clear() {
    m_array.clear();
    m_keyed.clear();
}

bool Table::set_new(Key&& k, Value&& v) {
    std::size_t i = 0;
    if (array_index(k, i) && i <= m_array.size() + 1) {
        // Position length + 1 is never in the keyed part: pushing absorbs it.
        if (i <= m_array.size()) return false;
        m_array.push_back(std::move(v));
        absorb_following_keys();
        return true;
    }
    // Texts written by the writer list keys in order, so the end is the usual place.
    const std::size_t before = m_keyed.size();
    m_keyed.try_emplace(m_keyed.end(), std::move(k), std::move(v));
    return m_keyed.size() != before;
}

void Table::absorb_following_keys() {
    // Keys are ordered numerically, so the next position is found in order.
    for (;;) {
        auto it = m_keyed.find(Key(static_cast<double>(m_array.size() + 1)));
        if (it == m_keyed.end()) return;
        m_array.push_back(std::move(it->second));
        m_keyed.erase(it);
    }
}

TablePtr Table::deep_copy() const {
    auto copy = make();
    copy->m_array.reserve(m_array.size());
    for (const Value& v : m_array) copy->m_array.push_back(v.deep_copy());
    for (const auto& [k, v] : m_keyed) copy->m_keyed.emplace_hint(copy->m_keyed.end(), k, v.deep_copy());
    return copy;
}

bool Table::deep_equals(const Table& other) const {
    if (m_array.size() != other.m_array.size() || m_keyed.size() != other.m_keyed.size()) return false;
    for (std::size_t i = 0; i < m_array.size(); ++i) {
        if (!(m_array[i] == other.m_array[i])) return false;
    }
    auto a = m_keyed.begin();
    auto b = other.m_keyed.begin();
    for (; a != m_keyed.end(); ++a, ++b) {
        if (!(a->first == b->first) || !(a->second == b->second)) return false;
    }
    return true;
}

}  // namespace zq
