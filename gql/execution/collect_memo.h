#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "gql/execution/collect.h"
#include "gql/language/ast.h"
#include "gql/typesystem/schema.h"
#include "support/arena.h"

namespace orv::gql {

// What a slot knows of one object type: the fields its selections collect to
// in every execution, or that they are collected per execution (they read a
// variable).
struct CollectEntry {
  const void* type = nullptr;
  const TypeDefinition* definition = nullptr;
  std::span<const CollectedField> fields;
  bool per_execution = false;
  const CollectEntry* next = nullptr;
};

// The memo's place for one kept field (or an operation's root selections):
// the collections of its sub-selections by object type, and what the
// executor keeps of the field's own arguments.
struct CollectSlot {
  // Entries are only ever added in front, each complete before it is
  // published, so readers walk the list without a lock.
  std::atomic<const CollectEntry*> entries{nullptr};
  // The executor's record of the field's decoded arguments (runtime's
  // ArgumentMap), owned by the memo; null until kept.
  std::atomic<const void*> arguments{nullptr};

  const CollectEntry* Find(const void* type, const TypeDefinition* definition) const {
    for (const CollectEntry* entry = entries.load(std::memory_order_acquire); entry != nullptr;
         entry = entry->next) {
      if (entry->type == type && entry->definition == definition) return entry;
    }
    return nullptr;
  }
};

// The collected fields of one document's selection sets, kept across
// executions. Collecting the same selections for the same object type gives
// the same fields whenever no directive reads a variable, and a document is
// never changed, so an execution of a cached document finds its fields here
// instead of walking the selections again; the query cache keeps one with
// each cached document. The kept fields carry slots for
// their own sub-selections, so a whole tree of selection sets is found from
// the operation's root without any lookup by key.
//
// Safe to share between threads: lookups take no lock; keeping a new entry
// takes the memo's mutex. Bounded: past `budget` bytes nothing more is kept
// and further selections are collected per execution. The memo holds its
// document, so the nodes its fields point to stay valid; the types and
// definitions it is asked about must outlive it (they are the schema's).
class CollectMemo {
 public:
  static constexpr size_t kDefaultBudget = 64 * 1024;

  // What the data texts kept by all memos together may take.
  static constexpr size_t kDataAllowance = size_t{32} << 20;

  explicit CollectMemo(std::shared_ptr<const Document> document, size_t budget = kDefaultBudget);
  ~CollectMemo();
  CollectMemo(const CollectMemo&) = delete;
  CollectMemo& operator=(const CollectMemo&) = delete;

  const Document& GetDocument() const { return *document_; }

  // The root selections of `operation` with their slot (none when it is not
  // an operation of this memo's document).
  MergedSelections Root(const OperationDefinition& operation);

  // Keeps `fields`, collected for one execution from selections that have a
  // slot of this memo, for the type key `type` and `definition`: when
  // `read_variables` is false and the budget allows, a copy in the memo's
  // memory (whose fields have slots of their own) is published and
  // returned; when it is true, the slot notes that these selections are
  // collected per execution, and `fields` is returned. If another thread
  // kept the pair first, its fields are returned.
  std::span<const CollectedField> Keep(CollectSlot& slot, const void* type,
                                       const TypeDefinition* definition,
                                       std::span<const CollectedField> fields, bool read_variables);

  // Publishes `value` as the arguments of the kept field of `slot`; the memo
  // owns it from here on and ends it with destroy(value), also when another
  // thread published first, whose value is then returned instead. Null (and
  // value ended) when the budget is spent; `size` counts against it.
  const void* KeepArguments(CollectSlot& slot, void* value, void (*destroy)(void*), size_t size);

  // The data text kept for `operation` (an operation of this memo's document
  // whose root Root gave a slot), or null.
  const std::string* KeptData(const OperationDefinition& operation) const;
  // Keeps `data` as the data text of every execution of `operation`, for an
  // operation whose answer never changes; the first keeper wins. Not kept
  // when the operation has no root slot or kDataAllowance has no room.
  void KeepData(const OperationDefinition& operation, std::string data);

  // Bytes of the budget used so far (diagnostics and tests).
  size_t Used() const;

 private:
  // Most documents' memos fit in the first block.
  static constexpr size_t kFirstBlock = 1024;

  struct RootSlot {
    const OperationDefinition* operation;
    CollectSlot slot;
    RootSlot* next;
    std::atomic<const std::string*> data{nullptr};
  };

  RootSlot* FindRoot(const OperationDefinition& operation) const;

  // A kept value, ended with the memo's memory.
  struct Owned {
    Owned(void* value, void (*destroy)(void*)) : value(value), destroy(destroy) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { destroy(value); }
    void* value;
    void (*destroy)(void*);
  };

  template <class T>
  T* Make(size_t count = 1);

  const std::shared_ptr<const Document> document_;
  const size_t budget_;
  mutable std::mutex mutex_;
  // Taken from under mutex_; what it holds is published through the slots.
  support::Arena memory_{kFirstBlock};
  size_t used_ = 0;
  size_t data_bytes_ = 0;  // of the kept data texts, under mutex_
  std::atomic<bool> full_{false};
  std::atomic<RootSlot*> roots_{nullptr};
};

}  // namespace orv::gql
