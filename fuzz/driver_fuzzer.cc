// libFuzzer target for the parser driver: reads arbitrary bytes against one schema that uses
// every feature the driver knows (attributes, repeated and nested fields, a recursive type, text
// and mixed content, wildcards with a namespace constraint, catch-all attributes, defaults and
// fixed values, a content pattern, an abstract type with derivations, and every scalar kind), as
// a whole document and record by record as streaming iteration does. The whole-document read has
// a listener that reads every record reported to it once the read ends, so that a reported record
// freed before then shows as a use after free. The typed JSON text written as elements end must
// equal the text written from the whole tree, failures included.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/parser/driver.h"
#include "core/schema/content_pattern.h"
#include "core/transcoder/json_form.h"
#include "core/transcoder/typed_xml_to_json.h"

namespace {

using namespace quorbin::core;
using Kind = SimpleType::Kind;

// A field whose XML name equals its field name; it is an element unless `kind` says otherwise.
Field field(const char* name, FieldType type, FieldKind kind = FieldKind::Element) {
  Field f;
  f.name = name;
  f.xml_name = name;
  f.type = std::move(type);
  f.kind = kind;
  return f;
}

FieldType simple(SimpleType t) { return FieldType::simple(std::move(t)); }

SchemaRef build_schema() {
  // These facets restrict an Int: at least -5, at most 8 characters, only digits and '-', and at
  // most 3 digits.
  RestrictionFacets facets;
  facets.min_inclusive = "-5";
  facets.max_length = 8;
  facets.patterns = {"[0-9-]+"};
  facets.total_digits = 3;

  // Shape is abstract, and replace_derivations gives it two concrete derivations, Circle and
  // Square; only Square has a namespace.
  auto shape = Schema::build({.type_name = "Shape", .abstract = true});
  auto circle = Schema::build({.type_name = "Circle", .fields = {field("r", simple(SimpleType::of(Kind::Float)))}});
  auto square = Schema::build({.type_name = "Square", .namespace_uri = "urn:s",
                               .fields = {field("side", simple(SimpleType::integer(BuiltinType::PositiveInteger)))}});
  shape->replace_derivations({circle, square});

  auto bold = Schema::build({.type_name = "B", .fields = {field("value", simple(SimpleType::of(Kind::String)), FieldKind::Text)}});

  // The recursive "node" field points at this slot. The slot's target is set to the root once the
  // root exists.
  auto slot = std::make_shared<SchemaBackRef>();
  Field version = field("version", simple(SimpleType::of(Kind::Int)), FieldKind::Attribute);
  version.fixed_value = "1";
  Field lang = field("lang", simple(SimpleType::enumeration({"en", "fr"})), FieldKind::Attribute);
  lang.default_value = "en";
  // A repeated wildcard limited to "##other".
  Field any = field("any", FieldType::repeated(simple(SimpleType::of(Kind::Untyped))), FieldKind::Wildcard);
  any.namespace_uri = "##other";
  Field size = field("size", simple(SimpleType::restricted(SimpleType::of(Kind::Int), facets)));
  size.default_value = "7";

  // Any number of the listed children in any order, one of them in "urn:o". If compilation fails,
  // node gets a null content pattern.
  auto pattern = compile_anchored_content_pattern(compile_content_model(ContentModel::repeat(
      0, std::nullopt,
      ContentModel::choice({ContentModel::element({std::nullopt, "node"}),
                            ContentModel::element({std::nullopt, "size"}),
                            ContentModel::element({std::nullopt, "when"}),
                            ContentModel::element({std::nullopt, "shape"}),
                            ContentModel::element({std::nullopt, "p"}),
                            ContentModel::element({std::nullopt, "tokens"}),
                            ContentModel::element({"urn:o", "x"})}))));

  auto paragraph = Schema::build({.type_name = "P", .fields = {field("items", FieldType::repeated(simple(SimpleType::of(Kind::Untyped))))}});
  // Mixed content with two inline branches: "b", holding a B record, and "n", holding a Bool.
  paragraph->set_mixed_content({MixedBranch{"b", "b", std::nullopt, FieldType::complex(SchemaRef(bold))},
                                MixedBranch{"n", "n", std::nullopt, simple(SimpleType::of(Kind::Bool))}},
                               0);

  SchemaBuilder node{.type_name = "node", .content_pattern = pattern ? *pattern : nullptr};
  node.fields = {
      version,
      lang,
      field("rest", simple(SimpleType::of(Kind::Untyped)), FieldKind::Attributes),
      field("node", FieldType::repeated(FieldType::complex(SchemaLink::back(slot)))),
      size,
      field("when", FieldType::repeated(simple(SimpleType::union_of(
                        {SimpleType::of(Kind::Date), SimpleType::gregorian(BuiltinType::GYearMonth)})))),
      field("shape", FieldType::complex(SchemaRef(shape))),
      field("p", FieldType::complex(SchemaRef(paragraph))),
      field("tokens", simple(SimpleType::list_of(SimpleType::pattern({"[a-z]+"}, SimpleType::of(Kind::String))))),
      any,
  };
  SchemaRef root = Schema::build(std::move(node));
  // This closes the cycle, so node elements nested in node resolve to the root type itself.
  slot->target = root;
  return root;
}

// Reads every byte a value holds.
size_t touch(const Value& value) {
  // The sum is returned so the reads cannot be optimized away. Strings, lists, objects and records
  // add their own tag, and other kinds add only the value of their kind.
  switch (value.kind()) {
    case Value::Kind::String: {
      size_t sum = 0;
      for (char c : value.as_string()) sum += static_cast<unsigned char>(c);
      return sum;
    }
    case Value::Kind::List: {
      size_t sum = 1;
      for (const Value& item : value.as_list()) sum += touch(item);
      return sum;
    }
    case Value::Kind::Object: {
      size_t sum = 2;
      for (const auto& [key, item] : value.as_object()) sum += key.size() + touch(item);
      return sum;
    }
    case Value::Kind::Record: {
      size_t sum = 3;
      for (const auto& slot : value.as_record().slots())
        if (slot) sum += touch(*slot);
      return sum;
    }
    default:
      return static_cast<size_t>(value.kind());
  }
}

// Turns a failure into its message, so the two conversions are compared on errors as well as on
// success.
std::string outcome(const Result<std::string>& result) {
  return result ? *result : "error: " + result.error().message();
}

void compare_json_roads(std::string_view input, const SchemaRef& schema) {
  // Both output options are derived from the input length so each combination is exercised. A
  // 9-byte input is odd, giving indent 1, and a multiple of 3, giving by_alias false.
  const std::optional<uint64_t> indent =
      input.size() % 2 == 0 ? std::nullopt : std::optional<uint64_t>(1);
  const bool by_alias = input.size() % 3 != 0;
  auto tree = read_document(input, schema, kDefaultDepthLimit);
  const std::string written = tree ? outcome(write_json(*tree, schema, indent, by_alias))
                                   : outcome(fail(tree.error()));
  // The JSON written while reading must match the JSON written from the whole tree, byte for byte;
  // any difference traps.
  if (outcome(xml_to_json_typed(input, schema, indent, by_alias)) != written) __builtin_trap();
}

class TouchingListener final : public RecordListener {
 public:
  size_t depth() const override { return 2; }
  void on_record(const Schema& type, const std::optional<Value>* slots, size_t count) override {
    // Each report must carry at least one slot and exactly one slot per field of its type.
    if (count == 0 || count != type.fields().size()) __builtin_trap();
    // Only the pointers are kept, and they are read in on_end. A record freed before then shows up
    // there as a use after free.
    reported_.push_back({slots, count});
  }
  void on_end() noexcept override {
    // The end of the read must be reported only once.
    if (ended_) __builtin_trap();
    ended_ = true;
    size_t sum = 0;
    for (const auto& [slots, count] : reported_)
      for (size_t i = 0; i < count; ++i)
        if (slots[i]) sum += touch(*slots[i]);
    // The volatile store keeps the sum, and with it the reads, from being optimized away.
    sink_ = sum;
  }

 private:
  std::vector<std::pair<const std::optional<Value>*, size_t>> reported_;
  bool ended_ = false;
  volatile size_t sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once and shared by every input of the run.
  static const SchemaRef schema = build_schema();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  {
    // The listener lives only as long as this one read.
    TouchingListener listener;
    (void)read_document(input, schema, 64, &listener);
  }
  compare_json_roads(input, schema);

  // Record by record, as streaming iteration reads matched elements.
  XmlTokenizer tokenizer(input);
  // One namespace scope for each open element that is not a node, innermost last. Outside all of
  // them the empty scope applies.
  std::vector<ScopeRef> scopes;
  // Bounds the loop at 100000 events.
  for (int guard = 0; guard < 100000; ++guard) {
    auto event = tokenizer.next();
    // Both a tokenizer error and the end of input end the loop.
    if (!event || event->kind == XmlEventKind::EndOfInput) break;
    const ScopeRef& top = scopes.empty() ? NamespaceScope::empty() : scopes.back();
    if (event->kind == XmlEventKind::StartTag) {
      // A node start tag, in any prefix, is handed to read_subtree together with the tokenizer; a
      // failure ends the loop.
      if (local_part(event->name) == "node") {
        if (!read_subtree(tokenizer, *event, schema, 64, top)) break;
      } else {
        // Any other start tag pushes a scope built from its attributes on top of the enclosing
        // scope. A scope that cannot be built ends the loop.
        auto scope = NamespaceScope::for_element(top, event->attributes);
        if (!scope) break;
        scopes.push_back(*scope);
      }
    } else if (event->kind == XmlEventKind::EmptyTag && local_part(event->name) == "node") {
      (void)read_empty_element(*event, schema, top);
    } else if (event->kind == XmlEventKind::EndTag && !scopes.empty()) {
      // Each end tag pops one scope; the empty check keeps the stack from underflowing.
      scopes.pop_back();
    }
  }
  return 0;
}
