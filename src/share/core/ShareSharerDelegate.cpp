/*
 * Gives the default reports: a loud sharer gets the activity indicator while saving and on
 * success, and a failure hides it, alerts only a loud sharer with no pending share or send, and
 * reopens the login when the service asked.
 */
#include "share/core/ShareSharerDelegate.h"

#include "kit/ui/AlertView.h"
#include "share/core/ShareFunctions.h"
#include "share/core/ShareSharer.h"
#include "share/ui/ShareActivityIndicator.h"

namespace tolva {

void ShareSharerDelegate::sharerStartedSending(ShareSharer* sharer) {
  if (!sharer->quiet())
    ShareActivityIndicator::currentIndicator()->displayActivity(
        ShareLocalizedFormat("Saving to %@", {sharer->sharerTitle()}));
}

void ShareSharerDelegate::sharerFinishedSending(ShareSharer* sharer) {
  if (!sharer->quiet()) ShareActivityIndicator::currentIndicator()->displayCompleted(ShareLocalizedFormat("Saved!"));
}

void ShareSharerDelegate::sharer(ShareSharer* sharer, const kit::Error*, bool shouldRelogin) {
  // The indicator hides even for a quiet sharer.
  ShareActivityIndicator::currentIndicator()->hide();
  const ShareSharerPendingAction pending = sharer->pendingAction();
  // A pending share or send is resumed after the next login, so its failure shows no alert.
  if (!sharer->quiet() && pending != SharePendingActionShare && pending != SharePendingActionSend)
    alertFailure(sharer->lastError());
  if (shouldRelogin) sharer->promptAuthorization();
}

void ShareSharerDelegate::alertFailure(const kit::Error* error) {
  auto alert = kit::make<kit::AlertView>();
  alert->setTitle(ShareLocalizedFormat("Error"));
  // The service's own text is shown as it stands, never used as a format.
  alert->setMessage(error ? error->localizedDescription() : ShareLocalizedFormat("There was an error while sharing"));
  alert->setCancelButtonIndex(alert->addButtonWithTitle(ShareLocalizedFormat("Close")));
  alert->show();
}

void ShareSharerDelegate::sharerCancelledSending(ShareSharer*) {}

void ShareSharerDelegate::sharerAuthDidFinish(ShareSharer*, bool) {}

}  // namespace tolva
