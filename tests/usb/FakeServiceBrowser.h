/*
 * Replaces network service discovery with a record that the test and the browser both hold. The
 * code under test starts, resolves and stops through the browser, while the test reads those
 * requests from the record and fires the callbacks stored there. Being shared, the record outlives
 * the browser.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ServiceBrowser.h"

namespace daverost::testing {

// A browser the test drives: it records what the session asks and hands back callbacks.
class FakeBrowser : public platform::ServiceBrowser {
  public:
    struct Shared {
        bool available = true;
        int starts = 0, stops = 0;
        std::string type, domain;
        std::vector<std::string> resolving;
        Callbacks callbacks;
    };
    explicit FakeBrowser(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    bool start(const std::string& type, const std::string& domain, Callbacks callbacks,
               std::string* error) override {
        // A refused start leaves the record as it was, so starts counts successful ones only. The
        // caller must pass a valid error pointer.
        if (!shared_->available) {
            *error = "no daemon";
            return false;
        }
        ++shared_->starts;
        shared_->type = type;
        shared_->domain = domain;
        shared_->callbacks = std::move(callbacks);
        return true;
    }
    void resolve(const std::string& name, std::chrono::milliseconds) override {
        shared_->resolving.push_back(name);
    }
    void stop() override { ++shared_->stops; }

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace daverost::testing
