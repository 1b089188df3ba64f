// Work done in a child of its own: its answer comes back whole, fields with any bytes in them; a child
// that throws or dies gives none; and what the child changes stays the child's.
#include "process/child_answer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

namespace frundak::console {
namespace {

TEST(AnswerFromChild, GivesBackEveryFieldAsTheChildMadeIt) {
    const std::vector<std::string> fields{"", std::string("a\0b\nc", 5), std::string(100000, 'x'), "ED25519"};
    EXPECT_EQ(AnswerFromChild([&] { return fields; }), fields);
    EXPECT_EQ(AnswerFromChild([] { return std::vector<std::string>{}; }), std::vector<std::string>{});
}

TEST(AnswerFromChild, AChildThatThrowsOrDiesGivesNoAnswer) {
    EXPECT_FALSE(AnswerFromChild([]() -> std::vector<std::string> { throw std::runtime_error("no key"); }));
    EXPECT_FALSE(AnswerFromChild([]() -> std::vector<std::string> {
        std::raise(SIGKILL);
        return {"never"};
    }));
}

TEST(AnswerFromChild, WhatTheChildChangesStaysInTheChild) {
    int touched = 0;
    EXPECT_EQ(AnswerFromChild([&] {
                  touched = 1;
                  return std::vector<std::string>{"done"};
              }),
              std::vector<std::string>{"done"});
    EXPECT_EQ(touched, 0);
}

}  // namespace
}  // namespace frundak::console
