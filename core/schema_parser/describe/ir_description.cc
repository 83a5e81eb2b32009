/*
 * Renders a loaded schema IR as one JSON text by appending tokens to a single string. Writer
 * places the separating commas itself, so callers only emit keys, values and brackets in order,
 * and each value helper must follow a key or sit inside an open array. describe_schema_ir opens
 * the top-level object and writes every global element and then every type definition through the
 * element, type, field, reference and qualified-name helpers. Facets come from write_facets_json
 * and content patterns from content_pattern_text, both inserted unparsed.
 */
#include "core/schema_parser/describe/ir_description.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/schema/builtin_type.h"
#include "core/schema/content_pattern.h"
#include "core/schema/restriction_facets.h"

// Shape of the description (absent optional members are null):
//   {"target_namespace", "elements": [element], "types": [type]}
//   element: {"name", "namespace", "type": ref, "nillable", "abstract", "substitution_group":
//             qname, "substitution_blocked", "documentation"}
//   type:    {"kind": "complex" | "enumeration" | "choice" | "simple", "name", "namespace",
//             "documentation", ...}
//     complex:     "fields": [field], "base": qname, "derived_by_restriction", "abstract", "mixed",
//                  "blocks_extension", "blocks_restriction", "content_pattern": text
//     enumeration: "members": [{"name", "value", "documentation"}], "base": ref
//     choice:      "alternatives": [{"name", "xml_name", "namespace", "documentation", "type"}]
//     simple:      "facets": facets, "xsd_patterns": [text] (this step's, as written), "base": ref
//   field:   {"kind": "element" | "attribute" | "text" | "any" | "any_attributes", "name",
//             "xml_name", "namespace", "min_occurs", "max_occurs" (null: unbounded), "facets",
//             "default", "fixed", "nillable", "recursion_break", "documentation", "type": ref}
//   ref:     ["builtin", xsd name] | ["named", namespace, local] | ["list", ref]
//   qname:   [namespace, local]
//   facets:  the JSON form of the restriction facets (patterns in the engine's syntax)

namespace quorbin::core {
namespace {

// Streaming JSON emitter with no nesting stack: a single flag records whether the next token opens
// a container or follows a key, which is enough because brackets are always balanced by the
// callers.
class Writer {
 public:
  // Moves the text out, leaving the writer empty; call once, after the outermost close.
  std::string take() { return std::move(out_); }

  void open(char bracket) {
    comma();
    out_.push_back(bracket);
    // The first member or item inside the new container takes no leading comma.
    first_ = true;
  }
  void close(char bracket) {
    out_.push_back(bracket);
    // A sibling written after this container is preceded by a comma.
    first_ = false;
  }
  void key(std::string_view name) {
    comma();
    append_json_string(out_, name);
    out_.push_back(':');
    // The value that follows belongs to this key, so it must not get a comma.
    first_ = true;
  }
  void text(std::string_view value) {
    comma();
    append_json_string(out_, value);
  }
  void optional_text(const std::optional<std::string>& value) {
    if (value) text(*value);
    else raw("null");
  }
  void flag(bool value) { raw(value ? "true" : "false"); }
  // Null stands for an absent bound, which the shape documents as unbounded for max_occurs.
  void count(std::optional<uint64_t> value) {
    if (!value) return raw("null");
    // The largest uint64_t, 18446744073709551615, has 20 digits, so the buffer always fits and
    // to_chars cannot fail here.
    char digits[20];
    raw(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, *value).ptr));
  }
  // Appends already-formed JSON unchanged; the caller must pass a complete value such as null,
  // true or a facets object.
  void raw(std::string_view json) {
    comma();
    out_.append(json);
  }

 private:
  void comma() {
    if (!first_) out_.push_back(',');
    first_ = false;
  }

  std::string out_;
  bool first_ = true;
};

// "key": [{...}, ...], one object per item, its members written by `write_members`.
template <class Items, class WriteMembers>
void write_objects(Writer& w, std::string_view key, const Items& items,
                   WriteMembers&& write_members) {
  // The comma operator keeps key and value on one line; key leaves the flag set so the array opens
  // without a comma.
  w.key(key), w.open('[');
  for (const auto& item : items) {
    w.open('{');
    write_members(item);
    w.close('}');
  }
  w.close(']');
}

void write_qname(Writer& w, const std::optional<QName>& name) {
  // Null replaces the array when there is no name, for instance an element with no substitution
  // group.
  if (!name) return w.raw("null");
  w.open('[');
  // The namespace goes first and is null for a name without one, e.g. [null, "item"].
  w.optional_text(name->namespace_uri);
  w.text(name->local);
  w.close(']');
}

void write_ref(Writer& w, const TypeRef& ref) {
  // Boxing is looked through before the kind switch, so the Boxed case below is never reached with
  // this value.
  const TypeRef& r = ref.unboxed();
  w.open('[');
  switch (r.kind()) {
    case TypeRef::Kind::Builtin:
      w.text("builtin");
      w.text(builtin_xsd_name(r.builtin_type()));
      break;
    case TypeRef::Kind::Named:
      w.text("named");
      w.optional_text(r.name().namespace_uri);
      w.text(r.name().local);
      break;
    case TypeRef::Kind::ListOf:
      w.text("list");
      // Nesting recurses, so a list of integers is written as ["list", ["builtin", "int"]].
      write_ref(w, r.inner());
      break;
    case TypeRef::Kind::Boxed: break;  // looked through above
  }
  w.close(']');
}

void write_facets(Writer& w, const std::optional<RestrictionFacets>& facets) {
  if (facets) w.raw(write_facets_json(*facets));
  else w.raw("null");
}

std::string_view field_kind_name(IrFieldKind kind) {
  switch (kind) {
    case IrFieldKind::Element: return "element";
    case IrFieldKind::Attribute: return "attribute";
    case IrFieldKind::Text: return "text";
    case IrFieldKind::Any: return "any";
    case IrFieldKind::AnyAttributes: return "any_attributes";
  }
  // Reached only for a value outside the listed enumerators.
  return "element";
}

void write_field_members(Writer& w, const IrField& f) {
  w.key("kind"), w.text(field_kind_name(f.kind));
  w.key("name"), w.text(f.name);
  w.key("xml_name"), w.text(f.xml_name);
  w.key("namespace"), w.optional_text(f.namespace_uri);
  w.key("min_occurs"), w.count(f.min_occurs);
  w.key("max_occurs"), w.count(f.max_occurs);
  w.key("facets"), write_facets(w, f.facets);
  w.key("default"), w.optional_text(f.default_value);
  w.key("fixed"), w.optional_text(f.fixed_value);
  w.key("nillable"), w.flag(f.nillable);
  w.key("recursion_break"), w.flag(f.recursion_break);
  w.key("documentation"), w.optional_text(f.documentation);
  w.key("type"), write_ref(w, f.type);
}

// Called right after name and namespace, so these two keys sit in the middle of the type object;
// JSON member order carries no meaning.
void write_kind(Writer& w, std::string_view kind, const std::optional<std::string>& documentation) {
  w.key("documentation"), w.optional_text(documentation);
  w.key("kind"), w.text(kind);
}

void write_complex(Writer& w, const SchemaIR& ir, const QName& name, const ComplexTypeDef& def) {
  write_objects(w, "fields", def.fields, [&](const IrField& f) { write_field_members(w, f); });
  w.key("base"), write_qname(w, def.base);
  w.key("derived_by_restriction"), w.flag(def.derived_by_restriction);
  w.key("abstract"), w.flag(def.abstract);
  w.key("mixed"), w.flag(def.mixed);
  w.key("blocks_extension"), w.flag(def.blocks_extension);
  w.key("blocks_restriction"), w.flag(def.blocks_restriction);
  w.key("content_pattern");
  // Content patterns are stored per type name in the IR, not on the definition, so a type without
  // an entry writes null.
  const auto model = ir.content_models.find(name);
  if (model == ir.content_models.end()) w.raw("null");
  else w.text(content_pattern_text(model->second));
}

void write_type(Writer& w, const SchemaIR& ir, const QName& name, const TypeDef& def) {
  w.open('{');
  w.key("name"), w.text(name.local);
  w.key("namespace"), w.optional_text(name.namespace_uri);
  // Exactly one branch runs; a definition matching none of the four accessors yields an object
  // with only name and namespace.
  if (const ComplexTypeDef* complex = def.complex()) {
    write_kind(w, "complex", complex->documentation);
    write_complex(w, ir, name, *complex);
  } else if (const EnumerationDef* enumeration = def.enumeration()) {
    write_kind(w, "enumeration", enumeration->documentation);
    write_objects(w, "members", enumeration->members, [&](const EnumMember& m) {
      w.key("name"), w.text(m.name);
      w.key("value"), w.text(m.value);
      w.key("documentation"), w.optional_text(m.documentation);
    });
    w.key("base"), write_ref(w, enumeration->base);
  } else if (const ChoiceDef* choice = def.choice()) {
    write_kind(w, "choice", choice->documentation);
    write_objects(w, "alternatives", choice->alternatives, [&](const ChoiceAlternative& alt) {
      w.key("name"), w.text(alt.name);
      w.key("xml_name"), w.text(alt.xml_name);
      w.key("namespace"), w.optional_text(alt.namespace_uri);
      w.key("documentation"), w.optional_text(alt.documentation);
      w.key("type"), write_ref(w, alt.type);
    });
  } else if (const SimpleTypeDef* simple = def.simple()) {
    write_kind(w, "simple", simple->documentation);
    // Unlike field facets, these facets are always present, so no null case is needed.
    w.key("facets"), w.raw(write_facets_json(simple->facets));
    w.key("xsd_patterns"), w.open('[');
    // The patterns are written as declared, while the facets above hold the engine-syntax form.
    for (const std::string& pattern : simple->xsd_patterns) w.text(pattern);
    w.close(']');
    w.key("base"), write_ref(w, simple->base);
  }
  w.close('}');
}

void write_element(Writer& w, const SchemaIR& ir, const ElementDecl& decl) {
  w.open('{');
  w.key("name"), w.text(decl.name);
  w.key("namespace"), w.optional_text(decl.namespace_uri);
  w.key("type"), write_ref(w, decl.type);
  w.key("nillable"), w.flag(decl.nillable);
  // Abstractness and substitution blocking are read from IR-wide sets keyed by the element's
  // qualified name rather than from the declaration.
  w.key("abstract"), w.flag(ir.abstract_elements.contains(decl.qname()));
  w.key("substitution_group"), write_qname(w, decl.substitution_group);
  w.key("substitution_blocked"), w.flag(ir.substitution_blocked.contains(decl.qname()));
  w.key("documentation"), w.optional_text(decl.documentation);
  w.close('}');
}

}  // namespace

// Elements and types appear in the iteration order of their maps, so output for the same IR is
// stable.
std::string describe_schema_ir(const SchemaIR& ir) {
  Writer w;
  w.open('{');
  w.key("target_namespace"), w.optional_text(ir.target_namespace);
  w.key("elements"), w.open('[');
  for (const auto& [name, decl] : ir.elements) write_element(w, ir, decl);
  w.close(']');
  w.key("types"), w.open('[');
  for (const auto& [name, def] : ir.types) write_type(w, ir, name, def);
  w.close(']');
  w.close('}');
  // Every open has been matched by a close by this point, so the returned text is one complete
  // object.
  return w.take();
}

}  // namespace quorbin::core
