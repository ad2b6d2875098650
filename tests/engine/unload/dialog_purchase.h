// The purchase each load-and-unload cycle runs, as the terminal plays it, and
// the entry points the host finds in the library by name.
#ifndef TILLGATE_TESTS_ENGINE_UNLOAD_DIALOG_PURCHASE_H
#define TILLGATE_TESTS_ENGINE_UNLOAD_DIALOG_PURCHASE_H

#include <gtest/gtest.h>

#include "engine/protocol.h"
#include "support/scripted_terminal.h"

namespace unload_test {

typedef void* (*CreateFn)();
typedef void (*DeleteFn)(void*);
typedef int (*SetFn)(void*, const char*, const char*, int);
typedef int (*RunFn)(void*, int);

// A dialog box that the console answers, then a status last before the
// result: a thread the status starts is still starting when CashierRun
// returns.
struct DialogPurchase {
  test_support::Message box, box_answer, status;

  void Play(test_support::Terminal& t) {
    namespace tag = tillgate::tag;
    t.Accept();
    t.ReceiveContext();
    box = t.Exchange(tillterm::Context(tillgate::cls::Dialog)
                         .AddU8(tag::DialogType, tillgate::dialog::Box)
                         .Add(tag::DialogTitle, "Confirm"));
    box_answer = t.PollUntilAnswer();
    status = t.ShowStatus("Approved", "Take your card");
    t.SendResult(test_support::Tlv().AddI32(tag::ResponseCode, 0));
    t.Close();
  }

  // Every request of the purchase was answered.
  void ExpectAnswered() const {
    EXPECT_EQ(0, status.Result());
    EXPECT_EQ(0, box.Result());
    EXPECT_EQ(0, box_answer.Result());
  }
};

}  // namespace unload_test

#endif  // TILLGATE_TESTS_ENGINE_UNLOAD_DIALOG_PURCHASE_H
