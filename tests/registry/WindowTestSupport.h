#pragma once
// Drives the registry windows' modal dialogs from a script: each dialog the window opens
// runs the next step, which fills it in and presses its buttons, and returns its result.
#include <QDialog>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

#include "registry/RegistryUi.h"

namespace bmtest {

class DialogScript {
public:
    DialogScript()
    {
        previous_ = bm::setModalRunner([this](QDialog& d) {
            if (steps_.empty()) {
                ADD_FAILURE() << "unexpected dialog " << d.windowTitle().toStdString();
                return static_cast<int>(QDialog::Rejected);
            }
            auto step = std::move(steps_.front());
            steps_.pop_front();
            ++ran_;
            d.setResult(QDialog::Rejected);
            step(d);
            return d.result();
        });
    }
    ~DialogScript()
    {
        bm::setModalRunner(previous_);
        EXPECT_TRUE(steps_.empty()) << steps_.size() << " dialog step(s) never ran";
    }

    // The step gets the dialog as its own class.
    template <typename D>
    void then(std::function<void(D&)> step)
    {
        steps_.push_back([step](QDialog& d) {
            auto* typed = dynamic_cast<D*>(&d);
            if (!typed) {
                ADD_FAILURE() << "another dialog opened: " << d.windowTitle().toStdString();
                return;
            }
            step(*typed);
        });
    }
    int ran() const { return ran_; }

private:
    std::deque<std::function<void(QDialog&)>> steps_;
    bm::ModalRunner previous_;
    int ran_ = 0;
};

}  // namespace bmtest
