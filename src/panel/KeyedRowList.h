#pragma once

#include <QBoxLayout>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <map>
#include <vector>

namespace daverost::panel {

// The rows of a list section, one widget per key, kept across refreshes: a row whose key stays
// keeps its widget (and so its hover state), new keys get a widget, gone keys lose theirs.
template <typename Key, typename Row>
class KeyedRowList {
  public:
    explicit KeyedRowList(QBoxLayout* layout) : layout_(layout) {}

    // Shows one row per key, in order; `make` builds a missing row, `update` fills each row.
    template <typename Item, typename KeyOf, typename Make, typename Update>
    void sync(const std::vector<Item>& items, KeyOf keyOf, Make make, Update update) {
        std::map<Key, Row*> kept;
        std::vector<Row*> ordered;
        for (const Item& item : items) {
            const Key key = keyOf(item);
            if (kept.count(key) != 0) continue;  // a repeated key shows once
            Row* row = nullptr;
            if (auto found = rows_.find(key); found != rows_.end()) {
                row = found->second;
                rows_.erase(found);
            } else {
                row = make(item);
                ++built_;
            }
            kept[key] = row;
            ordered.push_back(row);
            update(*row, item);
        }
        for (auto& [key, row] : rows_) {
            layout_->removeWidget(row);
            row->hide();
            row->deleteLater();  // it may be the sender of the click that removed it
        }
        rows_ = std::move(kept);
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            if (layout_->indexOf(ordered[i]) != static_cast<int>(i)) {
                layout_->removeWidget(ordered[i]);
                layout_->insertWidget(static_cast<int>(i), ordered[i]);
            }
            ordered[i]->show();
        }
        order_ = std::move(ordered);
    }

    const std::vector<Row*>& rows() const { return order_; }
    Row* row(const Key& key) const {
        const auto found = rows_.find(key);
        return found == rows_.end() ? nullptr : found->second;
    }
    // How many rows were ever built: a refresh that builds none reused every row.
    std::size_t builtCount() const { return built_; }

  private:
    QBoxLayout* layout_;
    std::map<Key, Row*> rows_;
    std::vector<Row*> order_;
    std::size_t built_ = 0;
};

}  // namespace daverost::panel
