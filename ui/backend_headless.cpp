// The headless back end: the form's "windows" are numbers, and the modal
// loop is a driver function given by the test.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ui/backend.h"
#include "ui/headless.h"
#include "ui/widgets.h"

namespace ui {
namespace {

headless::ModalDriver gDriver;

struct HeadlessBitmap {
  std::vector<uint8_t> bytes;
  headless::Surface surface;
};

}  // namespace

namespace headless {

void SetModalDriver(ModalDriver driver) { gDriver = std::move(driver); }

const Surface& Pixels(const Bitmap& bmp) {
  return reinterpret_cast<HeadlessBitmap*>(bmp.Handle())->surface;
}

}  // namespace headless

namespace backend {

FontScale MeasureDialogFont(const Form&) { return FontScale{}; }

DialogResult RunModal(Form& form, intptr_t) {
  intptr_t next = 1;
  form.AttachHandle(next++);
  for (Control* c : form.Controls()) c->AttachHandle(next++);
  form.HandleCreated.Raise(nullptr, EventArgs{});
  if (gDriver) gDriver(form);
  if (!form.IsClosed()) form.Close();  // the close box
  for (Control* c : form.Controls()) c->DetachHandle();
  form.DetachHandle();
  return form.ModalResult();
}

void EndModal(Form&) {}
void PushText(Control&) {}
void PushState(Control&) {}
void Invalidate(Control&) {}

intptr_t CreateBitmap(int width, int height) {
  auto* b = new HeadlessBitmap;
  const int stride = width * 3;
  b->bytes.assign(size_t(stride) * size_t(height), 0);
  b->surface = headless::Surface{b->bytes.data(), width, height, stride};
  return reinterpret_cast<intptr_t>(b);
}

void DestroyBitmap(intptr_t bmp) { delete reinterpret_cast<HeadlessBitmap*>(bmp); }

void* BeginDraw(Bitmap& bmp) { return &reinterpret_cast<HeadlessBitmap*>(bmp.Handle())->surface; }
void EndDraw(Bitmap&, void*) {}

}  // namespace backend
}  // namespace ui
