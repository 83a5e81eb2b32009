// The declarations the main pass dispatches: named types, global elements and attributes, named
// model groups and named attribute groups.

#include <algorithm>
#include <string>

#include "core/schema_parser/mod/reader_internal.h"

namespace quorbin::core {

using namespace xsd_readers;

namespace {

// The content of a named group: fields under the same flags as in a complex type, nested
// group references kept for later expansion, no content model and no choice extraction.
SchemaResult<GroupDef> read_group_content(ReaderContext& ctx) {
  GroupDef group;
  // One entry per sequence, choice or all open around the current tag. An element takes the choice
  // and repeats flags if any entry up the stack has them, so an element in a sequence inside a
  // choice still counts as a choice member.
  struct Open {
    bool choice = false;
    bool repeats = false;
  };
  std::vector<Open> open;  // the groups entered; everything else is read whole
  auto in = [&](bool Open::*member) {
    return std::ranges::any_of(open, [&](const Open& o) { return o.*member; });
  };
  for (;;) {
    auto tag = ctx.cursor.next();
    if (!tag) return std::unexpected(tag.error());
    if (tag->kind == XmlEventKind::EndOfInput) break;
    if (tag->kind == XmlEventKind::EndTag) {
      // An end tag with no compositor open is the group's own end tag and ends the content. Every
      // other end tag closes the innermost compositor, because elements and all other children are
      // consumed whole below.
      if (open.empty()) break;
      open.pop_back();
      continue;
    }
    std::string_view local = tag->local;
    if (local == "sequence" || local == "choice" || local == "all") {
      // An empty compositor such as <xs:sequence/> has no end tag to pop, so pushing it would
      // unbalance the stack.
      if (!tag->is_open()) continue;
      // Open compositors deeper than kMaxNesting fail the whole read instead of growing the stack
      // without bound.
      if (open.size() >= kMaxNesting) return std::unexpected(nesting_error(ctx.cursor, *tag));
      open.push_back({local == "choice", group_repeats(*tag)});
      continue;
    }
    if (local == "element") {
      auto field = read_element_field(ctx, *tag, {in(&Open::choice), in(&Open::repeats)}, "", 0);
      if (!field) return std::unexpected(field.error());
      // The reader may yield no field; nothing is added then.
      if (*field) group.fields.push_back(std::move(**field));
      continue;
    }
    if (local == "any") {
      // Unlike an element, a wildcard counts as a choice member only when the innermost compositor
      // is a choice; a wildcard in a sequence inside a choice does not.
      bool innermost_choice = !open.empty() && open.back().choice;
      auto field = read_wildcard_field(ctx, *tag, {innermost_choice, in(&Open::repeats)});
      if (!field) return std::unexpected(field.error());
      group.fields.push_back(std::move(*field));
      continue;
    }
    if (local == "group") {
      // The reference records how many fields were read before it, so expansion splices its fields
      // at that spot; e.g. a reference after two elements gets position 2. It repeats if it or any
      // enclosing compositor repeats.
      if (auto ref = tag->attribute("ref"))
        group.group_refs.push_back({group.fields.size(), resolve_element_name(ctx.scope, *tag, *ref),
                                    group_repeats(*tag) || in(&Open::repeats)});
    }
    // Group references, annotations and unknown tags fall through to here. Their content, if any,
    // is consumed so the next tag read is a sibling.
    if (auto skipped = skip_if_open(ctx.cursor, *tag); !skipped)
      return std::unexpected(skipped.error());
  }
  return group;
}

// The content of a named attribute group, through its end tag: its attribute declarations, the
// attribute groups it names (kept for later expansion) and at most one attribute wildcard.
SchemaResult<GroupDef> read_attribute_group_content(ReaderContext& ctx, std::string_view name) {
  GroupDef group;
  bool any_attribute = false;
  for (;;) {
    auto tag = ctx.cursor.next();
    if (!tag) return std::unexpected(tag.error());
    // The first non-element is the attribute group's own end tag, since every child is consumed
    // whole; EndOfInput also ends the content.
    if (!tag->is_element()) return group;
    if (tag->local == "attribute") {
      auto field = read_attribute_field(ctx, *tag, name, 0);
      if (!field) return std::unexpected(field.error());
      if (*field) group.fields.push_back(std::move(**field));
      continue;
    }
    if (tag->local == "attributeGroup") {
      // Positioned by the number of attributes read so far, in the same way as model group
      // references.
      if (auto ref = tag->attribute("ref"))
        group.group_refs.push_back({group.fields.size(), resolve_element_name(ctx.scope, *tag, *ref)});
    } else if (tag->local == "anyAttribute" && !any_attribute) {
      any_attribute = true;
      group.fields.push_back(any_attribute_field());
    }
    if (auto skipped = skip_if_open(ctx.cursor, *tag); !skipped)
      return std::unexpected(skipped.error());
  }
}

// Inside xs:redefine a group that names itself means the definition it replaces. That one stays
// registered under a name no schema can write, and the reference leads there: nothing is copied,
// so a chain of redefinitions stays as small as its text.
void keep_redefined(LoadContext& load, const QName& name, GroupDef& group) {
  const auto& registered = load.groups(GroupSpace::Attribute);
  // Keeping the old definition is needed only when an attribute group of this name is already
  // registered and the new one references itself.
  auto replaced = registered.find(name);
  if (replaced == registered.end() ||
      std::ranges::find(group.group_refs, name, &GroupRef::group) == group.group_refs.end())
    return;
  // The suffix is the registry size; e.g. group "common" in a registry of 4 entries becomes
  // "common#4".
  QName kept{name.namespace_uri, name.local + "#" + std::to_string(registered.size())};
  for (GroupRef& ref : group.group_refs)
    if (ref.group == name) ref.group = kept;
  // This runs before the caller registers the new definition under `name`, while `replaced` still
  // refers to the old one.
  load.register_group(std::move(kept), replaced->second, GroupSpace::Attribute);
}

}  // namespace

SchemaResult<void> read_top_level_simple_type(ReaderContext& ctx, const XsdTag& tag) {
  auto def = read_simple_type(ctx, tag, "", 0);
  if (!def) return std::unexpected(def.error());
  ctx.ir.insert_type(std::move(*def));
  return {};
}

SchemaResult<void> read_top_level_complex_type(ReaderContext& ctx, const XsdTag& tag) {
  auto def = read_complex_type(ctx, tag, "", 0);
  if (!def) return std::unexpected(def.error());
  ctx.ir.insert_type(std::move(*def));
  return {};
}

SchemaResult<void> read_top_level_element(ReaderContext& ctx, const XsdTag& tag) {
  auto name = tag.attribute("name");
  // A nameless declaration cannot be referenced, so its content is consumed and nothing is
  // recorded.
  if (!name) return skip_if_open(ctx.cursor, tag);
  ElementDecl decl;
  decl.name = std::move(*name);
  decl.namespace_uri = ctx.scope.target_namespace;
  if (auto head = tag.attribute("substitutionGroup"))
    decl.substitution_group = resolve_element_name(ctx.scope, tag, *head);
  decl.nillable = tag.flag("nillable");
  decl.default_value = tag.attribute("default");
  decl.fixed_value = tag.attribute("fixed");
  auto type = tag.attribute("type");
  // Without a type attribute the element is AnyType, unless an inline type below replaces it.
  decl.type = type ? resolve_type_name(ctx.scope, tag, *type) : TypeRef::builtin(BuiltinType::AnyType);
  if (tag.is_open()) {
    for (;;) {
      auto child = ctx.cursor.next();
      if (!child) return std::unexpected(child.error());
      // The element's own end tag ends the children, since every child is consumed whole.
      if (!child->is_element()) break;
      if (child->local == "annotation") {
        auto documentation = read_annotation(ctx.cursor, *child);
        if (!documentation) return std::unexpected(documentation.error());
        if (*documentation) decl.documentation = std::move(*documentation);
      } else if (!type && (child->local == "complexType" || child->local == "simpleType")) {
        auto inline_type = read_inline_type(
            ctx, *child, decl.name + (child->local == "complexType" ? "Type" : "SimpleType"), 0);
        if (!inline_type) return std::unexpected(inline_type.error());
        decl.type = std::move(*inline_type);
      } else if (auto skipped = skip_if_open(ctx.cursor, *child); !skipped) {
        return skipped;
      }
    }
  }
  // Recorded before decl is moved at the end, since qname() needs its name and namespace.
  if (tag.flag("abstract")) ctx.ir.abstract_elements.insert(decl.qname());
  // The element's block value and the schema's blockDefault are passed together; a true result for
  // "substitution" marks the element as blocked.
  if (block_names(tag.attribute("block"), ctx.scope.block_default, "substitution"))
    ctx.ir.substitution_blocked.insert(decl.qname());
  ctx.ir.insert_element(std::move(decl));
  return {};
}

SchemaResult<void> read_top_level_attribute(ReaderContext& ctx, const XsdTag& tag) {
  auto name = tag.attribute("name");
  if (!name) return skip_if_open(ctx.cursor, tag);
  auto type_attribute = tag.attribute("type");
  // With no type attribute, the TypeRef stays empty unless an inline simpleType follows.
  TypeRef type = type_attribute ? resolve_type_name(ctx.scope, tag, *type_attribute) : TypeRef();
  if (tag.is_open()) {
    for (;;) {
      auto child = ctx.cursor.next();
      if (!child) return std::unexpected(child.error());
      if (!child->is_element()) break;
      if (!type_attribute && child->local == "simpleType") {
        // Named after the attribute; e.g. "lang" gives "langAttributeType".
        auto inline_type = read_inline_type(ctx, *child, *name + "AttributeType", 0);
        if (!inline_type) return std::unexpected(inline_type.error());
        type = std::move(*inline_type);
      } else if (auto skipped = skip_if_open(ctx.cursor, *child); !skipped) {
        return skipped;
      }
    }
  }
  // A later top-level attribute with the same qualified name replaces the earlier one.
  ctx.ir.attributes.insert_or_assign(QName{ctx.scope.target_namespace, std::move(*name)},
                                     std::move(type));
  return {};
}

SchemaResult<void> read_named_group(ReaderContext& ctx, const XsdTag& tag) {
  // Without a name the main pass reads the content as if it stood at the top level.
  auto name = tag.attribute("name");
  if (!name) return {};
  GroupDef group;
  // An empty <xs:group name=.../> registers an empty definition, so references to it expand to no
  // fields.
  if (tag.is_open()) {
    auto read = read_group_content(ctx);
    if (!read) return std::unexpected(read.error());
    group = std::move(*read);
  }
  ctx.load.register_group(QName{ctx.scope.target_namespace, std::move(*name)}, std::move(group));
  return {};
}

namespace {

// Moves the definition named `self` out of the way of its redefinition; the new name, or none
// when the redefined document did not define it.
std::optional<QName> set_aside_type(ReaderContext& ctx, const QName& self) {
  // Returns nullopt when no type of that name is defined yet, so there is nothing to redefine.
  auto it = ctx.ir.types.find(self);
  if (it == ctx.ir.types.end()) return std::nullopt;
  QName moved{self.namespace_uri, unique_type_name(ctx, self.local)};  // while `self` is taken
  // The entry is erased before reinsertion, so the renamed definition is stored only under its new
  // name and `self` is free for the redefinition.
  TypeDef original = std::move(it->second);
  ctx.ir.types.erase(it);
  original.rename(moved.local);
  ctx.ir.insert_type(std::move(original));
  return moved;
}

std::optional<QName> set_aside_group(ReaderContext& ctx, const QName& self) {
  auto it = ctx.load.group_registry.find(self);
  if (it == ctx.load.group_registry.end()) return std::nullopt;
  // Group names are never shown, so a name no schema can write keeps it apart.
  QName moved{self.namespace_uri, self.local + " (redefined)"};
  // The definition is registered again under the new name; the entry under `self` is not removed
  // here.
  ctx.load.register_group(moved, it->second);
  return moved;
}

void point_to_original(TypeRef& base, const QName& self, const QName& original) {
  // Only a base that names `self` directly is redirected; e.g. a restriction of "size" inside the
  // redefinition of "size" gets the set-aside name as its base.
  if (base.kind() == TypeRef::Kind::Named && base.name() == self) base = TypeRef::named(original);
}

SchemaResult<void> read_redefinition(ReaderContext& ctx, const XsdTag& tag) {
  // An attribute group keeps what it replaces by itself.
  if (tag.local == "attributeGroup") return read_named_attribute_group(ctx, tag);
  auto name = tag.attribute("name");
  const bool is_type = tag.local == "simpleType" || tag.local == "complexType";
  // A redefinition with no name, or of anything other than a type or a group, is consumed and
  // ignored.
  if (!name || (!is_type && tag.local != "group")) return skip_if_open(ctx.cursor, tag);
  const QName self{ctx.scope.target_namespace, *name};
  // Set aside before the new definition is read, so the two never share a name.
  const std::optional<QName> original = is_type ? set_aside_type(ctx, self)
                                                : set_aside_group(ctx, self);
  // ctx.redefinition holds the pair only while the new definition is read, and is reset whether or
  // not reading succeeded.
  if (original) ctx.redefinition = {self, *original};
  SchemaResult<void> done = tag.local == "simpleType"    ? read_top_level_simple_type(ctx, tag)
                            : tag.local == "complexType" ? read_top_level_complex_type(ctx, tag)
                                                         : read_named_group(ctx, tag);
  ctx.redefinition.reset();
  // There is nothing more to do after a failed read, or when the redefined documents had no such
  // definition.
  if (!done || !original) return done;
  if (!is_type) {
    auto it = ctx.load.group_registry.find(self);
    if (it == ctx.load.group_registry.end()) return done;
    // The group just registered under `self` is copied, its self-references are pointed at the
    // set-aside original, and it is registered again under `self`.
    GroupDef group = it->second;
    for (GroupRef& ref : group.group_refs)
      if (ref.group == self) ref.group = *original;
    ctx.load.register_group(self, std::move(group));
  } else if (TypeDef* def = ctx.ir.find_type(self)) {
    if (SimpleTypeDef* simple = def->simple()) point_to_original(simple->base, self, *original);
    if (EnumerationDef* enumeration = def->enumeration())
      point_to_original(enumeration->base, self, *original);
  }
  return done;
}

}  // namespace

SchemaResult<void> read_redefinitions(ReaderContext& ctx, const XsdTag& tag) {
  // An empty <xs:redefine/> redefines nothing.
  if (!tag.is_open()) return {};
  for (;;) {
    auto child = ctx.cursor.next();
    if (!child) return std::unexpected(child.error());
    if (!child->is_element()) return {};  // the end tag of xs:redefine
    // The first failing child stops the whole redefine.
    if (auto done = read_redefinition(ctx, *child); !done) return done;
  }
}

SchemaResult<void> read_named_attribute_group(ReaderContext& ctx, const XsdTag& tag) {
  auto name = tag.attribute("name");
  // Unlike a nameless model group, a nameless attribute group is consumed and dropped.
  if (!name) return skip_if_open(ctx.cursor, tag);
  QName key{ctx.scope.target_namespace, std::move(*name)};
  GroupDef group;
  if (tag.is_open()) {
    // The group's local name is passed to each attribute it declares.
    auto read = read_attribute_group_content(ctx, key.local);
    if (!read) return std::unexpected(read.error());
    group = std::move(*read);
  }
  // This must precede registration, because keep_redefined looks up the definition being replaced
  // under `key`.
  keep_redefined(ctx.load, key, group);
  ctx.load.register_group(std::move(key), std::move(group), GroupSpace::Attribute);
  return {};
}

}  // namespace quorbin::core
