#pragma once

// A two-way binding to a Boolean flag of a view model held weakly: reads
// false once the model is gone, and writes nothing then.

#include <memory>

#include "UIComponents/Binding.h"

namespace lumora::settings {

template <class Model>
uicomponents::Binding<bool> flagBinding(std::weak_ptr<Model> weak, bool (Model::*get)() const, void (Model::*set)(bool)) {
    return uicomponents::Binding<bool>{[weak, get] {
                                           auto model = weak.lock();
                                           return model && (model.get()->*get)();
                                       },
                                       [weak, set](bool value) {
                                           if (auto model = weak.lock()) (model.get()->*set)(value);
                                       }};
}

}  // namespace lumora::settings
