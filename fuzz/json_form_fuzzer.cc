// libFuzzer target for the schema-typed JSON reader: reads arbitrary bytes under one fixed schema
// (every scalar kind the reader converts, names that differ from their xml_names, repeated and
// nested fields, a recursive type) and under no schema. Whatever is read must be writable again:
// write_json fails only beyond the depth the reader already refuses.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/transcoder/json_form.h"

namespace {

using namespace quorbin::core;
using Kind = SimpleType::Kind;

Field field(const char* name, const char* xml_name, FieldType type, FieldKind kind = FieldKind::Element) {
  Field f;
  f.name = name;
  f.xml_name = xml_name;
  f.type = std::move(type);
  f.kind = kind;
  return f;
}

FieldType simple(Kind kind) { return FieldType::simple(SimpleType::of(kind)); }

SchemaRef build_schema() {
  auto address = Schema::build({.type_name = "Address",
                                .fields = {field("city", "City", simple(Kind::String)),
                                           field("zip", "zip", simple(Kind::Integer))}});
  auto slot = std::make_shared<SchemaBackRef>();
  SchemaBuilder node{.type_name = "Node"};
  node.fields = {
      field("id", "ID", simple(Kind::Int), FieldKind::Attribute),
      field("ratio", "ratio", simple(Kind::Float)),
      field("flag", "flag", simple(Kind::Bool)),
      field("amount", "amount", simple(Kind::Decimal)),
      field("big", "big", FieldType::simple(SimpleType::integer(BuiltinType::NonNegativeInteger))),
      field("when", "when", simple(Kind::DateTime)),
      field("day", "day", simple(Kind::Date)),
      field("span", "span", simple(Kind::Duration)),
      field("colour", "colour", FieldType::simple(SimpleType::enumeration({"red", "green"}))),
      field("tokens", "tokens", FieldType::simple(SimpleType::list_of(SimpleType::of(Kind::Int)))),
      field("either", "either", FieldType::simple(SimpleType::union_of(
                                    {SimpleType::of(Kind::Int), SimpleType::of(Kind::Bool)}))),
      field("tags", "tag", FieldType::repeated(simple(Kind::Int))),
      field("home", "Home", FieldType::complex(SchemaRef(address))),
      field("homes", "Homes", FieldType::repeated(FieldType::complex(SchemaRef(address)))),
      field("child", "child", FieldType::repeated(FieldType::complex(SchemaLink::back(slot)))),
      field("text", "value", simple(Kind::String), FieldKind::Text),
      field("rest", "rest", simple(Kind::Untyped), FieldKind::Attributes),
      field("any", "any", FieldType::repeated(simple(Kind::Untyped)), FieldKind::Wildcard),
  };
  SchemaRef root = Schema::build(std::move(node));
  slot->target = root;
  return root;
}

// Reads every reported object once the read ends, when each must still be alive (an object
// freed or moved too early shows under AddressSanitizer), and checks that the end comes once.
class TouchingListener final : public RecordListener {
 public:
  size_t depth() const override { return 1; }
  void on_record(const Schema&, const std::optional<Value>*, size_t) override { __builtin_trap(); }
  void on_object(const Schema& type, const Object& object) override {
    if (ended_ || object.size() > type.fields().size()) __builtin_trap();
    reported_.push_back(&object);
  }
  void on_end() noexcept override {
    if (ended_) __builtin_trap();
    ended_ = true;
    size_t sum = 0;
    for (const Object* object : reported_)
      for (const auto& [key, value] : *object) sum += key.size() + static_cast<size_t>(value.kind());
    sink_ = sum;
  }
  [[nodiscard]] bool ended() const { return ended_; }

 private:
  std::vector<const Object*> reported_;
  bool ended_ = false;
  volatile size_t sink_ = 0;
};

void read_and_rewrite(std::string_view json, const SchemaRef& schema, uint8_t options) {
  TouchingListener listener;
  auto value = read_json(json, schema, &listener);
  if (!listener.ended()) __builtin_trap();
  if (!value) return;
  const std::optional<uint64_t> indent =
      (options & 1) ? std::optional<uint64_t>(options >> 5) : std::nullopt;
  if (!write_json(*value, schema, indent, (options & 2) != 0)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const SchemaRef schema = build_schema();
  const uint8_t options = size ? data[size - 1] : 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  read_and_rewrite(input, schema, options);
  read_and_rewrite(input, nullptr, options);
  return 0;
}
