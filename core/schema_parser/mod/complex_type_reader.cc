// xs:complexType: the particles flattened into one ordered field list, with choices extracted
// into generated one-of types where a flat list would lose what the schema says.

#include <algorithm>
#include <map>
#include <span>

#include "core/schema_parser/mod/names.h"
#include "core/schema_parser/mod/reader_internal.h"

namespace quorbin::core::xsd_readers {
namespace {

enum class GroupKind : uint8_t { Sequence, All, Choice };

struct OpenGroup {
  GroupKind kind = GroupKind::Sequence;
  uint64_t min_occurs = 1;
  bool repeats = false;
  size_t fields_at_open = 0;
  bool contains_sequence = false;
  std::vector<ChoiceAlternative> alternatives;
  std::vector<size_t> group_refs;  // a choice's references, as positions in the pending list
};

// What the whole-content-choice rule needs to know about the outermost group once it closed.
struct OutermostGroup {
  bool is_choice = false;
  bool extracted = false;
  bool repeats = false;
  bool contains_sequence = false;
  bool has_list_field = false;
  size_t fields_at_open = 0;
  size_t fields_at_close = 0;
  std::vector<ChoiceAlternative> alternatives;
};

class ComplexTypeReader {
 public:
  ComplexTypeReader(ReaderContext& ctx, const XsdTag& tag, std::string name, uint32_t nesting)
      : ctx_(ctx), tag_(tag), nesting_(nesting) {
    def_.name = tag.attribute("name").value_or(std::move(name));
    def_.namespace_uri = ctx.scope.target_namespace;
    def_.abstract = tag.flag("abstract");
    def_.mixed = tag.flag("mixed");
    const std::optional<std::string> block = tag.attribute("block");
    def_.blocks_extension = block_names(block, ctx.scope.block_default, "extension");
    def_.blocks_restriction = block_names(block, ctx.scope.block_default, "restriction");
    self_ = QName{def_.namespace_uri, def_.name};
  }

  SchemaResult<TypeDef> read() {
    // A redefinition must not inherit what was recorded for the type it replaces.
    ctx_.ir.content_models.erase(self_);
    ctx_.ir.ordered_content_types.erase(self_);
    if (!def_.mixed) {
      auto model = read_content_model(ctx_.cursor.text(), tag_, ctx_.scope);
      if (!model) return std::unexpected(model.error());
      if (*model) {
        ctx_.ir.content_models.insert_or_assign(self_, std::move(**model));
        has_model_ = true;
      }
    }
    if (tag_.is_open()) {
      if (auto walked = walk(); !walked) return std::unexpected(walked.error());
    }
    if (is_whole_content_choice())
      return ChoiceDef{def_.name, def_.namespace_uri, std::move(outermost_.alternatives),
                       def_.documentation};
    // A type holds one list of items in document order: beside a second extracted choice, its
    // children all become items.
    auto items = std::ranges::count_if(def_.fields, [&](const IrField& f) {
      return !f.single_valued() && f.type.is_named() &&
           std::ranges::find(extracted_, f.type.unboxed().name()) != extracted_.end();
    });
    if (items > 1) ctx_.ir.ordered_content_types.insert(self_);
    return std::move(def_);
  }

 private:
  SchemaResult<void> walk() {
    // Containers walked into; true for those with an entry on groups_.
    std::vector<bool> open;
    for (;;) {
      auto tag = ctx_.cursor.next();
      if (!tag) return std::unexpected(tag.error());
      if (tag->kind == XmlEventKind::EndOfInput) return {};
      if (tag->kind == XmlEventKind::EndTag) {
        if (open.empty()) return {};  // the complex type's own end tag
        bool was_group = open.back();
        open.pop_back();
        if (was_group) close_group();
        continue;
      }
      std::string_view local = tag->local;
      if (local == "sequence" || local == "all" || local == "choice") {
        // An empty group holds nothing to flatten or extract.
        if (!tag->is_open()) continue;
        if (groups_.size() >= kMaxNesting) return std::unexpected(nesting_error(ctx_.cursor, *tag));
        open_group(*tag);
        open.push_back(true);
        continue;
      }
      if (local == "simpleContent" || local == "complexContent" || local == "extension" ||
          local == "restriction") {
        if (local == "simpleContent") simple_content_ = true;
        if (local == "extension" || (local == "restriction" && simple_content_)) derive(*tag);
        if (tag->is_open()) open.push_back(false);
        continue;
      }
      if (auto read = read_child(*tag); !read) return read;
    }
  }

  // A child that is read whole: declarations, annotations, and whatever is passed over.
  SchemaResult<void> read_child(const XsdTag& tag) {
    std::string_view local = tag.local;
    if (local == "element") {
      auto field = read_element_field(ctx_, tag, {inside_choice(), repeating()}, def_.name,
                                      nesting_);
      if (!field) return std::unexpected(field.error());
      if (*field) {
        add_alternative(**field);
        append(std::move(**field));
      }
      return {};
    }
    if (local == "any") {
      bool innermost_choice = !groups_.empty() && groups_.back().kind == GroupKind::Choice;
      auto field = read_wildcard_field(ctx_, tag, {innermost_choice, repeating()});
      if (!field) return std::unexpected(field.error());
      add_alternative(*field);
      append(std::move(*field));
      return {};
    }
    if (local == "attribute") {
      auto field = read_attribute_field(ctx_, tag, def_.name, nesting_);
      if (!field) return std::unexpected(field.error());
      if (*field) append(std::move(**field));
      return {};
    }
    if (local == "annotation") {
      auto documentation = read_annotation(ctx_.cursor, tag);
      if (!documentation) return std::unexpected(documentation.error());
      if (*documentation) def_.documentation = std::move(*documentation);
      return {};
    }
    if (local == "documentation") {
      std::string text;
      if (tag.is_open()) {
        auto read = ctx_.cursor.read_text();
        if (!read) return std::unexpected(read.error());
        text = std::move(*read);
      }
      def_.documentation = std::move(text);
      return {};
    }
    if (local == "group" || local == "attributeGroup") {
      if (auto ref = tag.attribute("ref")) {
        if (OpenGroup* choice = enclosing_choice())
          choice->group_refs.push_back(ctx_.load.pending_group_refs.size());
        ctx_.load.pending_group_refs.push_back(
            {self_,
             GroupRef{def_.fields.size(), resolve_element_name(ctx_.scope, tag, *ref),
                      local == "group" && (group_repeats(tag) || repeating())},
             local == "group" ? GroupSpace::Model : GroupSpace::Attribute,
             ctx_.load.current_document});
        holds_group_ref_ = true;
      }
    } else if (local == "anyAttribute" && !has_any_attribute_) {
      has_any_attribute_ = true;
      append(any_attribute_field());
    }
    return skip_if_open(ctx_.cursor, tag);
  }

  // The innermost open choice, also through sequences: a choice lists their elements besides the
  // sequences themselves.
  OpenGroup* enclosing_choice() {
    auto choice =
        std::ranges::find(groups_.rbegin(), groups_.rend(), GroupKind::Choice, &OpenGroup::kind);
    return choice == groups_.rend() ? nullptr : &*choice;
  }

  // An element, or a wildcard (XML name "*", its namespace constraint as namespace).
  void add_alternative(const IrField& field) {
    if (OpenGroup* choice = enclosing_choice())
      choice->alternatives.push_back(
          {field.name, field.xml_name, field.namespace_uri, field.documentation, field.type});
  }

  // xs:extension anywhere, and xs:restriction inside simple content.
  void derive(const XsdTag& tag) {
    auto base = tag.attribute("base");
    if (base) {
      QName name = resolve_element_name(ctx_.scope, tag, *base);
      if (name != self_) def_.base = std::move(name);
      else if (ctx_.redefinition && ctx_.redefinition->first == self_)
        def_.base = ctx_.redefinition->second;
      def_.derived_by_restriction = tag.local == "restriction";
    }
    if (!simple_content_) return;
    if (field_names_.contains("value")) return;
    IrField value;
    value.name = "value";
    value.xml_name = "value";
    value.kind = IrFieldKind::Text;
    value.type = base ? resolve_type_name(ctx_.scope, tag, *base) : TypeRef();
    append(std::move(value));
  }

  bool inside_choice() const {
    return std::ranges::any_of(groups_,
                               [](const OpenGroup& g) { return g.kind == GroupKind::Choice; });
  }
  bool repeating() const {
    return std::ranges::any_of(groups_, [](const OpenGroup& g) { return g.repeats; });
  }

  void open_group(const XsdTag& tag) {
    OpenGroup group;
    group.kind = tag.local == "sequence" ? GroupKind::Sequence
                 : tag.local == "all"    ? GroupKind::All
                                         : GroupKind::Choice;
    group.min_occurs = read_occurs(tag).min;
    group.repeats = group_repeats(tag);
    group.fields_at_open = def_.fields.size();
    groups_.push_back(std::move(group));
  }

  void close_group() {
    OpenGroup group = std::move(groups_.back());
    groups_.pop_back();
    OpenGroup* parent = groups_.empty() ? nullptr : &groups_.back();
    bool extracted = false;
    if (group.kind == GroupKind::Sequence) close_sequence(group, parent);
    if (group.kind == GroupKind::Choice) extracted = close_choice(group, parent != nullptr);
    if (parent) return;
    ++outermost_count_;
    outermost_ = OutermostGroup{group.kind == GroupKind::Choice,
                                extracted,
                                group.repeats,
                                group.contains_sequence,
                                has_list_field_since(group.fields_at_open),
                                group.fields_at_open,
                                def_.fields.size(),
                                std::move(group.alternatives)};
  }

  void close_sequence(const OpenGroup& group, OpenGroup* parent) {
    auto appended =
        std::span(def_.fields).subspan(std::min(group.fields_at_open, def_.fields.size()));
    auto elements = std::ranges::count_if(
        appended, [](const IrField& f) { return f.kind == IrFieldKind::Element; });
    if (group.repeats && elements > 1) ctx_.ir.ordered_content_types.insert(self_);
    if (!parent || parent->kind != GroupKind::Choice) return;
    parent->contains_sequence = true;
    if (appended.empty()) return;
    ComplexTypeDef sequence;
    sequence.name = unique_type_name(ctx_, def_.name + "Sequence");
    sequence.namespace_uri = ctx_.scope.target_namespace;
    sequence.fields.assign(appended.begin(), appended.end());
    QName key{sequence.namespace_uri, sequence.name};
    ctx_.ir.insert_type(std::move(sequence));
    parent->alternatives.push_back({snake_case(appended.front().name) + "Sequence",
                                    appended.front().xml_name, appended.front().namespace_uri,
                                    std::nullopt, TypeRef::named(std::move(key))});
  }

  bool close_choice(OpenGroup& group, bool nested) {
    bool r = group.repeats || repeating();
    bool m = group.contains_sequence || has_list_field_since(group.fields_at_open);
    bool extract = (!group.alternatives.empty() && r) ||
                   (!m && !r && ((nested && !has_model_) || (!nested && def_.base)));
    if (!extract) return false;
    ChoiceDef choice;
    choice.name = unique_type_name(ctx_, def_.name + "Choice");
    choice.namespace_uri = ctx_.scope.target_namespace;
    choice.alternatives = group.alternatives;
    QName key{choice.namespace_uri, choice.name};
    // Its elements leave the field list, so an enclosing choice lists them itself; so do the
    // groups it refers to. A choice that does not repeat reads as optional fields, which the
    // groups' fields join as they are.
    if (r)
      for (size_t i : group.group_refs) ctx_.load.pending_group_refs[i].into_choice = key;
    if (OpenGroup* outer = enclosing_choice()) {
      outer->alternatives.insert(outer->alternatives.end(), choice.alternatives.begin(),
                                 choice.alternatives.end());
      outer->group_refs.insert(outer->group_refs.end(), group.group_refs.begin(),
                               group.group_refs.end());
    }
    ctx_.ir.insert_type(std::move(choice));
    extracted_.push_back(key);
    truncate(group.fields_at_open);
    IrField field;
    field.name = unique_field_name(r ? "items" : "choice");
    field.type = TypeRef::named(std::move(key));
    field.max_occurs = r ? std::nullopt : std::optional<uint64_t>(1);
    field.min_occurs = r ? group.min_occurs : (group.min_occurs != 0 ? 1 : 0);
    append(std::move(field));
    return true;
  }

  // Field list changes go through these two, which keep the name counts current.
  void append(IrField field) {
    ++field_names_[field.name];
    def_.fields.push_back(std::move(field));
  }
  void truncate(size_t size) {
    while (def_.fields.size() > size) {
      const std::string& name = def_.fields.back().name;
      auto count = field_names_.find(name);
      if (--count->second == 0) field_names_.erase(count);
      // A freed base_N may be the first free name again.
      if (size_t cut = name.rfind('_'); cut != std::string::npos)
        name_hints_.erase(name.substr(0, cut));
      def_.fields.pop_back();
    }
  }

  // `base`, else base_2, base_3, ...: the first that no field has. The search resumes where the
  // last one for `base` ended, as the counters below stay taken until a field is removed.
  std::string unique_field_name(const std::string& base) {
    if (!field_names_.contains(base)) return base;
    uint64_t& counter = name_hints_.try_emplace(base, 2).first->second;
    for (;; ++counter) {
      std::string name = base + "_" + std::to_string(counter);
      if (!field_names_.contains(name)) return name;
    }
  }

  bool has_list_field_since(size_t start) const {
    for (size_t i = start; i < def_.fields.size(); ++i)
      if (!def_.fields[i].single_valued()) return true;
    return false;
  }

  // A type that is nothing but one plain choice is that choice.
  bool is_whole_content_choice() const {
    const OutermostGroup& g = outermost_;
    return !def_.mixed && !def_.base && !holds_group_ref_ && outermost_count_ == 1 &&
           g.is_choice && !g.extracted && !g.repeats && !g.contains_sequence &&
           !g.has_list_field && !g.alternatives.empty() && g.fields_at_open == 0 &&
           g.fields_at_close == def_.fields.size();
  }

  ReaderContext& ctx_;
  const XsdTag& tag_;
  uint32_t nesting_;
  ComplexTypeDef def_;
  QName self_;
  bool has_model_ = false;
  bool simple_content_ = false;
  bool has_any_attribute_ = false;
  bool holds_group_ref_ = false;
  std::map<std::string, size_t, std::less<>> field_names_;  // name -> number of fields
  std::map<std::string, uint64_t, std::less<>> name_hints_;
  std::vector<OpenGroup> groups_;
  std::vector<QName> extracted_;  // the choice types extracted from this type
  int outermost_count_ = 0;
  OutermostGroup outermost_;
};

}  // namespace

SchemaResult<TypeDef> read_complex_type(ReaderContext& ctx, const XsdTag& tag, std::string name,
                                        uint32_t nesting) {
  if (nesting > kMaxNesting) return std::unexpected(nesting_error(ctx.cursor, tag));
  return ComplexTypeReader(ctx, tag, std::move(name), nesting).read();
}

}  // namespace quorbin::core::xsd_readers
