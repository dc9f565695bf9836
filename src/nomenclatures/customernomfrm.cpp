/*
 * Lists the customers and drives adding, editing and deleting them. Adding and editing follow one
 * path: a begin function prepares the editor's sgrCustomerCache and customer_, the shared editor
 * window runs, and only a confirmed result goes to the matching save function. After a change
 * FormShow rebuilds list_, which the grid displays. The handlers use CustomerNomDetailForm
 * unchecked, so that window must exist before a button is clicked.
 */
#include "nomenclatures/customernomfrm.h"

#include "nomenclatures/customernomdetailfrm.h"
#include "nomenclatures/listwindow.h"
#include "nomenclatures/nomenclatures.h"
#include "ui_customernomfrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

namespace rs {

TCustomerNomForm* CustomerNomForm = nullptr;

TCustomerNomForm::TCustomerNomForm(QWidget* parent)
    : ui::Form(parent), ui_(std::make_unique<Ui::TCustomerNomForm>()) {
    ui_->setupUi(this);
    setUpWindow(240, 300);
    ui::setUpListGrid(*ui_->sgrCustomersNom);
    ui::setFonts({ui_->btnAdd, ui_->btnEdit, ui_->btnDelete, ui_->btnClose},
                 ui::pixelFont("Arial", 13));
    ui_->sgrCustomersNom->setTable(list_);

    ui::onEvent(ui_->btnAdd, &QPushButton::clicked, this, &TCustomerNomForm::btnAddClick);
    ui::onEvent(ui_->btnEdit, &QPushButton::clicked, this, &TCustomerNomForm::btnEditClick);
    ui::onEvent(ui_->btnDelete, &QPushButton::clicked, this, &TCustomerNomForm::btnDeleteClick);
    ui::onEvent(ui_->btnClose, &QPushButton::clicked, this, &TCustomerNomForm::btnCloseClick);
}

TCustomerNomForm::~TCustomerNomForm() {
    // The grid shows list_, which dies before the dialog's children do.
    delete ui_->sgrCustomersNom;
}

// Also called directly after a save or a deletion, so the focus returns to the grid as well as the
// list being refilled.
void TCustomerNomForm::FormShow() {
    ui_->sgrCustomersNom->setFocus();
    ui::rebuildList(*ui_->sgrCustomersNom, list_, buildCustomerList);
}

void TCustomerNomForm::btnAddClick() {
    TCustomerNomDetailForm& editor = *CustomerNomDetailForm;
    // Reset must precede SetId, since it sets the shown number back to 0.
    editor.Reset();
    editor.SetId(beginCustomerAdd(editor.sgrCustomerCache, customer_));
    if (!editor.Execute())
        return;
    saveCustomerAdd(editor.sgrCustomerCache, customer_, editor.Texts());
    FormShow();
}

void TCustomerNomForm::btnEditClick() {
    // Yields no id when there is no usable selection, and the click then does nothing.
    const auto id = ui::selectedListId(*ui_->sgrCustomersNom, list_);
    if (!id)
        return;
    TCustomerNomDetailForm& editor = *CustomerNomDetailForm;
    editor.Reset();
    // On false the editor is never shown and nothing is saved.
    if (!beginCustomerEdit(editor.sgrCustomerCache, customer_, *id))
        return;
    editor.SetId(customer_.id);
    editor.SetTexts(customerTexts(customer_));
    if (!editor.Execute())
        return;
    // customer_ still holds the record that beginCustomerEdit filled; the editor contributes only
    // the texts, so customer_ must not be reused between the two calls.
    saveCustomerEdit(editor.sgrCustomerCache, customer_, editor.Texts());
    FormShow();
}

void TCustomerNomForm::btnDeleteClick() {
    const auto id = ui::selectedListId(*ui_->sgrCustomersNom, list_);
    if (!id)
        return;
    // Borrows the editor's cache as working table without opening the editor. The list is rebuilt
    // only when deleteCustomer reports true.
    if (deleteCustomer(CustomerNomDetailForm->sgrCustomerCache, *id))
        FormShow();
}

void TCustomerNomForm::btnCloseClick() {
    close();
}

} // namespace rs
