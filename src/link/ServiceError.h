#pragma once

#include <stdexcept>
#include <string>

namespace daverost {

// An error a service throws to its caller: a string domain, a small code and a Polish
// description meant for the user's status line.
class ServiceError : public std::runtime_error {
  public:
    ServiceError(std::string domain, int code, std::string description)
        : std::runtime_error(description),
          domain_(std::move(domain)),
          code_(code),
          description_(std::move(description)) {}

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    const std::string& description() const { return description_; }

    // The user-facing text of any caught error: a service error's description, else what().
    static std::string describe(const std::exception& error) {
        if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->description();
        return error.what();
    }

  private:
    std::string domain_;
    int code_;
    std::string description_;
};

}  // namespace daverost
