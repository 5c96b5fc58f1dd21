// What an operation that can fail came to: its value, or the failure's text,
// ready to be shown to the user ("Unable to write to /path/GROUPS.DAT: ...").
// The caller reads the outcome it gets back; nothing is left in shared flags.
//
//   Result<std::string> ReadName(...) {
//       if (...) return Failure("Unable to read " + path);
//       return name;
//   }
//   Result<> Save(...) { ...; return {}; }
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

// The failure side of a Result, convertible to a Result of any type.
struct Failure {
    std::string Text;
    explicit Failure(std::string text) : Text(std::move(text)) {}
};

template <typename T = void> class [[nodiscard]] Result {
public:
    Result(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : outcome_(std::in_place_index<1>, std::move(failure)) {}

    bool Ok() const { return outcome_.index() == 0; }
    explicit operator bool() const { return Ok(); }

    T& Value() & {
        assert(Ok());
        return std::get<0>(outcome_);
    }
    const T& Value() const& {
        assert(Ok());
        return std::get<0>(outcome_);
    }
    T&& Value() && {
        assert(Ok());
        return std::get<0>(std::move(outcome_));
    }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }

    // Empty when the operation succeeded.
    const std::string& Error() const {
        static const std::string none;
        return Ok() ? none : std::get<1>(outcome_).Text;
    }

private:
    std::variant<T, Failure> outcome_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure.Text)) {}

    bool Ok() const { return !failure_; }
    explicit operator bool() const { return Ok(); }

    // Empty when the operation succeeded.
    const std::string& Error() const {
        static const std::string none;
        return failure_ ? *failure_ : none;
    }

private:
    std::optional<std::string> failure_;
};
