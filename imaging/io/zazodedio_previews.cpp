// The I/O component's save-parameters dialog.

#include "imaging/io/zazodedio.h"

#include "imaging/proc/iopreviews.h"
#include "imaging/view/ieview.h"
#include "imaging/view/zazodedview.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace imaging {

// A handler that sets handled replaces the dialog and counts as acceptance. Otherwise the result
// is True only when the dialog was shown and accepted; no bitmap or no page to show gives False.
bool TZazodEdIO::DoPreviews(uint16_t Pages) {
    if (OnDoPreviews) {
        bool handled = false;
        OnDoPreviews(this, handled);
        if (handled)
            return true;
    }
    if (!PrepareBitmap())
        return false;
    // The dialog previews an ie24RGB copy of other formats: the image itself stays as it is
    // until the caller saves it.
    const std::unique_ptr<TIEBitmap> copy = SaveCopy(true);
    TfIOPreviews form(fAttachedView ? fAttachedView->window() : nullptr);
    // The dialog works on the component's own parameters, not on a copy.
    form.Params = fParams.get();
    form.DefaultLockPreview = PreviewsParams.Contains(ioppDefaultLockPreview);
    form.Button4->setVisible(PreviewsParams.Contains(ioppApplyButton));
    form.Simplified = SimplifiedParamsDialogs;
    if (form.Simplified)
        form.SetSimplifiedHeights(IEScreenDPIY);
    form.DitherMethod = fDefaultDitherMethod;
    form.LocalizeCaptions(MsgLanguage);
    form.setFont(fPreviewFont.ToQFont());
    // Without a copy the view shows the image itself. The copy is declared before the form and so
    // outlives it.
    form.ZazodEd1->SetExternalBitmap(copy ? copy.get() : fIEBitmap);
    form.ZazodEd1->Update();
    form.ZazodEd2->ResetToBlank();
    form.ZazodEd2->Update();
    bool accepted = false;
    if (form.SetPreviewPages(Pages)) {
        if (OnIOPreview)
            OnIOPreview(this, &form);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            form.move(screen->availableGeometry().center() - form.rect().center());
        accepted = form.exec() == QDialog::Accepted;
    }
    // The bitmap is only lent to the view, so it is detached before the form goes, whether or not
    // the dialog ran.
    form.ZazodEd1->SetExternalBitmap(nullptr);
    Update();
    return accepted;
}

} // namespace imaging
