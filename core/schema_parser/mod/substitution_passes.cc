// The final passes that reshape complex types: substitution groups in content models and field
// lists, and ordered item lists for mixed and ordered content.

#include <set>
#include <string>
#include <vector>

#include "core/schema/content_pattern.h"
#include "core/schema_parser/mod/final_pass_steps.h"
#include "core/schema_parser/mod/names.h"

namespace quorbin::core {

namespace {

[[nodiscard]] bool needs_pattern(const ContentModel& model, const SchemaIR& ir) {
  switch (model.kind) {
    case ContentModel::Kind::ElementLeaf: return false;
    case ContentModel::Kind::ElementRefLeaf:
      return ir.substitution_groups.contains(model.name) ||
             ir.abstract_elements.contains(model.name);
    case ContentModel::Kind::Choice: return true;
    case ContentModel::Kind::Repeat: {
      const ContentModel& inner = model.children.front();
      if (inner.kind == ContentModel::Kind::Sequence && (!model.max || *model.max >= 2))
        return true;
      return needs_pattern(inner, ir);
    }
    case ContentModel::Kind::Sequence: break;
  }
  for (const ContentModel& child : model.children)
    if (needs_pattern(child, ir)) return true;
  return false;
}

// The members of `head` (from substitution_groups), or none.
[[nodiscard]] const std::vector<QName>* members_of(const SchemaIR& ir, const QName& head) {
  const auto it = ir.substitution_groups.find(head);
  return it == ir.substitution_groups.end() ? nullptr : &it->second;
}

// The choice of `ref` and every direct and indirect member that is not abstract.
[[nodiscard]] ContentModel substitution_choice(const SchemaIR& ir, const QName& ref) {
  std::vector<ContentModel> leaves;
  std::vector<QName> work{ref};
  std::set<QName> visited;
  while (!work.empty()) {
    QName x = std::move(work.back());
    work.pop_back();
    if (!visited.insert(x).second) continue;
    if (!ir.abstract_elements.contains(x)) leaves.push_back(ContentModel::element(x));
    if (const auto* members = members_of(ir, x))
      work.insert(work.end(), members->begin(), members->end());
  }
  return ContentModel::choice(std::move(leaves));
}

// Replaces every element reference; true when the model changed.
bool expand_references(ContentModel& model, const SchemaIR& ir) {
  if (model.kind == ContentModel::Kind::ElementRefLeaf) {
    model = substitution_choice(ir, model.name);
    return true;
  }
  bool changed = false;
  for (ContentModel& child : model.children) changed |= expand_references(child, ir);
  return changed;
}

// The element name a field stands for: its namespace and the part of xml_name after the first
// ":".
[[nodiscard]] QName field_element_name(const IrField& field) {
  const size_t colon = field.xml_name.find(':');
  return {field.namespace_uri,
          colon == std::string::npos ? field.xml_name : field.xml_name.substr(colon + 1)};
}

[[nodiscard]] IrField member_field(const IrField& head_field, const ElementDecl& member) {
  IrField field = head_field;
  field.xml_name = member.name;
  field.name = snake_case(member.name);
  field.namespace_uri = member.namespace_uri;
  field.type = member.type;
  field.nillable = member.nillable;
  return field;
}

// Appends one field per member of `head`: the last-declared member first, each member's own
// members right after it.
void append_member_fields(const SchemaIR& ir, const IrField& head_field,
                          const std::vector<QName>& head_members, std::vector<IrField>& out) {
  std::vector<QName> stack = head_members;
  std::set<QName> taken;
  while (!stack.empty()) {
    QName x = std::move(stack.back());
    stack.pop_back();
    if (!taken.insert(x).second) continue;
    if (const auto* members = members_of(ir, x))
      stack.insert(stack.end(), members->begin(), members->end());
    const ElementDecl* decl = ir.find_element(x);
    if (decl && !ir.abstract_elements.contains(x)) out.push_back(member_field(head_field, *decl));
  }
}

[[nodiscard]] bool has_field_named(const ComplexTypeDef& type, std::string_view name) {
  for (const IrField& f : type.fields)
    if (f.name == name) return true;
  return false;
}

// A field holding the ordered items: a list of items with a "#text" alternative.
[[nodiscard]] bool has_item_list(const SchemaIR& ir, const ComplexTypeDef& type) {
  for (const IrField& f : type.fields) {
    const ChoiceDef* choice = ir.item_choice(f);
    if (!choice) continue;
    for (const ChoiceAlternative& alt : choice->alternatives)
      if (alt.xml_name == "#text") return true;
  }
  return false;
}

void add_item_list(SchemaIR& ir, ComplexTypeDef& type) {
  ChoiceDef items;
  items.name = type.name + "Item";
  items.namespace_uri = type.namespace_uri;
  items.documentation = "Ordered mixed content for " + type.name;
  items.alternatives.push_back({"Text", "#text", std::nullopt, std::nullopt, TypeRef()});
  std::vector<IrField> kept;
  for (IrField& f : type.fields) {
    if (const ChoiceDef* choice = ir.item_choice(f)) {
      // Its elements are items in their own right: the list keeps the document's order.
      items.alternatives.insert(items.alternatives.end(), choice->alternatives.begin(),
                                choice->alternatives.end());
    } else if (f.kind == IrFieldKind::Element || f.kind == IrFieldKind::Any) {
      // A wildcard is an item too (XML name "*"), so that the elements it admits keep their place.
      items.alternatives.push_back({f.name, f.xml_name, f.namespace_uri, std::nullopt, f.type});
    } else {
      kept.push_back(std::move(f));
    }
  }
  type.fields = std::move(kept);

  IrField list;
  list.name = "items";
  for (int n = 2; has_field_named(type, list.name); ++n) list.name = "items_" + std::to_string(n);
  list.min_occurs = 0;
  list.max_occurs = std::nullopt;
  list.kind = IrFieldKind::Element;
  list.type = TypeRef::named({items.namespace_uri, items.name});
  list.documentation = "Text and child elements in document order";
  type.fields.push_back(std::move(list));
  ir.insert_type(std::move(items));
}

// `fields` with each substitution head followed by its members (and left out when abstract).
[[nodiscard]] std::vector<IrField> with_members(const SchemaIR& ir, std::vector<IrField> fields) {
  std::vector<IrField> rebuilt;
  rebuilt.reserve(fields.size());
  for (IrField& field : fields) {
    const std::vector<QName>* members = nullptr;
    QName head;
    if (field.kind == IrFieldKind::Element) {
      head = field_element_name(field);
      members = members_of(ir, head);
    }
    if (!members) {
      rebuilt.push_back(std::move(field));
      continue;
    }
    const IrField head_field = field;
    if (!ir.abstract_elements.contains(head)) rebuilt.push_back(std::move(field));
    append_member_fields(ir, head_field, *members, rebuilt);
  }
  return rebuilt;
}

}  // namespace

SchemaResult<void> expand_substitution_content_models(SchemaIR& ir) {
  std::erase_if(ir.content_models, [&ir](const auto& entry) {
    return !needs_pattern(entry.second, ir);
  });
  for (auto& [name, model] : ir.content_models) {
    if (!expand_references(model, ir)) continue;
    auto compiled = compile_content_pattern(model);
    if (!compiled)
      return std::unexpected(
          SchemaError::malformed("Unsupported content model: " + compiled.error()));
  }
  return {};
}

void drop_blocked_substitutions(SchemaIR& ir) {
  for (const QName& head : ir.substitution_blocked) ir.substitution_groups.erase(head);
}

void add_substitution_fields(SchemaIR& ir) {
  if (ir.substitution_groups.empty()) return;
  for (auto& [name, def] : ir.types) {
    if (ComplexTypeDef* complex = def.complex()) {
      complex->fields = with_members(ir, std::move(complex->fields));
    } else if (ChoiceDef* choice = def.choice()) {
      // A choice's elements are fields elsewhere (items, or the fields of a type that is one
      // choice): a head among them admits its members there too.
      std::vector<IrField> fields;
      for (ChoiceAlternative& alt : choice->alternatives) {
        IrField field;
        field.name = std::move(alt.name);
        field.xml_name = std::move(alt.xml_name);
        field.namespace_uri = std::move(alt.namespace_uri);
        field.documentation = std::move(alt.documentation);
        field.type = std::move(alt.type);
        fields.push_back(std::move(field));
      }
      choice->alternatives.clear();
      for (IrField& f : with_members(ir, std::move(fields)))
        choice->alternatives.push_back({std::move(f.name), std::move(f.xml_name),
                                        std::move(f.namespace_uri), std::move(f.documentation),
                                        std::move(f.type)});
    }
  }
}

void add_ordered_item_lists(SchemaIR& ir) {
  std::vector<QName> targets;
  for (const auto& [name, def] : ir.types) {
    const ComplexTypeDef* complex = def.complex();
    if (!complex || !(complex->mixed || ir.ordered_content_types.contains(name))) continue;
    if (!has_item_list(ir, *complex)) targets.push_back(name);
  }
  for (const QName& name : targets) {
    // The item type may replace a type listed later; look each target up again.
    TypeDef* def = ir.find_type(name);
    if (ComplexTypeDef* complex = def ? def->complex() : nullptr) add_item_list(ir, *complex);
  }
}

}  // namespace quorbin::core
