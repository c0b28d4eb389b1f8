// The per-account state of the CardDAV contact link.
#include "rest/carddav_state.h"

#include <gtest/gtest.h>

// The objects are shared by the whole process, so the test clears them before counting and again
// when done. Asking for an account creates its object on first use and returns the same one
// afterwards.
TEST(carddav_state, one_object_per_account_starting_with_the_principals_address) {
    carddav_objects().clear();
    carddav_object& first = carddav_object_for_account(40);
    first.sync_token = str("t1");
    EXPECT_EQ(&carddav_object_for_account(40), &first);
    EXPECT_EQ(carddav_object_for_account(40).sync_token, "t1");
    const carddav_object& fresh = carddav_object_for_account(41);
    EXPECT_EQ(carddav_objects().size(), 2u);
    EXPECT_EQ(fresh.principal_url, "https://www.googleapis.com/carddav/v1/principals");
    // Joining the texts lets one comparison show that all of them start empty.
    str texts;
    for (const str* text :
         {&fresh.domain, &fresh.account, &fresh.access_token, &fresh.refresh_token, &fresh.expiry, &fresh.token_type,
          &fresh.email, &fresh.sync_token, &fresh.ctag, &fresh.display_name, &fresh.scope, &fresh.client_id,
          &fresh.client_secret, &fresh.redirect_uri})
        texts += *text;
    EXPECT_EQ(texts, "");
    // Creating an object arms no timer, so the lookup alone starts neither a sync nor a token
    // refresh.
    EXPECT_FALSE(fresh.initial_sync_timer.is_armed() || fresh.periodic_sync_timer.is_armed() ||
                 fresh.token_refresh_timer.is_armed());
    EXPECT_TRUE(fresh.contacts.empty());
    carddav_objects().clear();
}
