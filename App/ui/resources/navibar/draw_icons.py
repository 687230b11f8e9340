#!/usr/bin/env python3
# Draws the navigation bar's icons as small PNGs (run once; the PNGs are kept beside it).
import math, os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from icondraw import S, draw
W = .045
def arrow(left): 
    return [('line', .25, .5, .75, .5, W), ('line', .25, .5, .48, .27, W), ('line', .25, .5, .48, .73, W)] if left else \
           [('line', .25, .5, .75, .5, W), ('line', .75, .5, .52, .27, W), ('line', .75, .5, .52, .73, W)]
def star(r):
    return [(.5 + (r if k % 2 == 0 else r * .45) * math.sin(k * math.pi / 5), .53 - (r if k % 2 == 0 else r * .45) * math.cos(k * math.pi / 5)) for k in range(10)]
starp = star(.4)
star_outline = [('line', *starp[k], *starp[k - 1], W * .8) for k in range(10)]
G = {
 'back': arrow(True), 'forward': arrow(False),
 'refresh': [('ring', .5, .5, .25, W), ('poly', [(.66, .18), (.84, .30), (.64, .40)])],
 'close': [('line', .3, .3, .7, .7, W), ('line', .7, .3, .3, .7, W)],
 'home': [('line', .2, .5, .5, .22, W), ('line', .5, .22, .8, .5, W), ('line', .3, .45, .3, .8, W), ('line', .7, .45, .7, .8, W), ('line', .3, .8, .7, .8, W)],
 'shield': [('line', .5, .18, .78, .3, W), ('line', .5, .18, .22, .3, W), ('line', .22, .3, .28, .62, W), ('line', .78, .3, .72, .62, W), ('line', .28, .62, .5, .82, W), ('line', .72, .62, .5, .82, W)],
 'shield_ok': [('poly', [(.5, .18), (.78, .3), (.72, .62), (.5, .82), (.28, .62), (.22, .3)])],
 'warning': [('poly', [(.5, .15), (.85, .82), (.15, .82)])],
 'info': [('ring', .5, .5, .32, W), ('rect', .47, .44, .53, .7), ('disc', .5, .34, .04)],
 'key': [('ring', .34, .5, .14, W), ('line', .48, .5, .82, .5, W), ('line', .72, .5, .72, .64, W), ('line', .8, .5, .8, .62, W)],
 'page_search': [('rect', .22, .15, .62, .18), ('rect', .22, .15, .25, .85), ('rect', .22, .82, .55, .85), ('ring', .6, .58, .14, W), ('line', .7, .68, .84, .84, W)],
 'star': star_outline, 'star_filled': [('poly', starp)],
 'search': [('ring', .43, .43, .22, W), ('line', .59, .59, .8, .8, W * 1.2)],
 'plugins': [('rect', .22, .3, .72, .8), ('disc', .47, .24, .09), ('disc', .78, .55, .09)],
 'card': [('rect', .2, .3, .8, .34), ('rect', .2, .3, .24, .7), ('rect', .76, .3, .8, .7), ('rect', .2, .66, .8, .7), ('rect', .3, .42, .45, .52), ('line', .5, .7, .5, .88, W * .7)],
 'favorite': [('line', .3, .18, .7, .18, W), ('line', .3, .18, .3, .82, W), ('line', .7, .18, .7, .82, W), ('line', .3, .82, .5, .65, W), ('line', .7, .82, .5, .65, W)],
 'history': [('ring', .5, .5, .3, W), ('line', .5, .5, .5, .3, W), ('line', .5, .5, .65, .6, W)],
 'download': [('line', .5, .2, .5, .68, W), ('line', .5, .68, .32, .5, W), ('line', .5, .68, .68, .5, W), ('line', .22, .8, .78, .8, W)],
 'camera': [('rect', .18, .32, .82, .36), ('rect', .18, .32, .22, .78), ('rect', .78, .32, .82, .78), ('rect', .18, .74, .82, .78), ('ring', .5, .55, .12, W), ('rect', .38, .24, .6, .32)],
 'private': [('disc', .5, .38, .16), ('poly', [(.2, .85), (.3, .6), (.7, .6), (.8, .85)])],
 'notify': [('poly', [(.5, .2), (.7, .35), (.72, .68), (.8, .72), (.2, .72), (.28, .68), (.3, .35)]), ('disc', .5, .8, .06)],
 'more': [('disc', .25, .5, .06), ('disc', .5, .5, .06), ('disc', .75, .5, .06)],
 'chrome': [('ring', .5, .5, .3, W), ('disc', .5, .5, .12)],
 'ie': [('ring', .5, .5, .28, W), ('rect', .25, .47, .75, .53)],
 'add_tab': [('rect', .2, .25, .8, .75), ('line', .5, .38, .5, .62, W), ('line', .38, .5, .62, .5, W)],
 'new_window': [('rect', .18, .22, .82, .27), ('rect', .18, .22, .22, .78), ('rect', .78, .22, .82, .78), ('rect', .18, .73, .82, .78)],
 'print': [('rect', .2, .42, .8, .7), ('rect', .32, .2, .68, .4), ('rect', .32, .62, .68, .84)],
 'pdf': [('rect', .24, .15, .76, .85), ('disc', .5, .5, .1)],
 'settings': [('ring', .5, .5, .22, W * 1.6), ('disc', .5, .5, .06)] + [('line', .5 + .2 * math.cos(k * math.pi / 4), .5 + .2 * math.sin(k * math.pi / 4), .5 + .33 * math.cos(k * math.pi / 4), .5 + .33 * math.sin(k * math.pi / 4), W) for k in range(8)],
 'help': [('ring', .5, .5, .32, W), ('disc', .5, .72, .04), ('line', .5, .62, .5, .55, W), ('ring', .5, .42, .1, W)],
 'lock': [('rect', .26, .46, .74, .82), ('ring', .5, .42, .14, W)],
 'cleaner': [('line', .3, .8, .7, .2, W * 1.4), ('poly', [(.2, .85), (.35, .65), (.5, .85)])],
 'screenshot': [('line', .2, .35, .2, .2, W), ('line', .2, .2, .35, .2, W), ('line', .8, .65, .8, .8, W), ('line', .8, .8, .65, .8, W)],
 'record': [('ring', .5, .5, .3, W), ('disc', .5, .5, .14)],
 'gif': [('rect', .18, .3, .82, .7)],
 'winrar': [('rect', .25, .18, .75, .82), ('rect', .25, .42, .75, .5)],
 'sync': [('ring', .5, .5, .26, W), ('poly', [(.72, .3), (.84, .5), (.62, .48)]), ('poly', [(.28, .7), (.16, .5), (.38, .52)])],
 'feedback': [('poly', [(.18, .22), (.82, .22), (.82, .66), (.42, .66), (.26, .82), (.3, .66), (.18, .66)])],
 'about': [('ring', .5, .5, .32, W), ('rect', .47, .44, .53, .7), ('disc', .5, .34, .04)],
}
DARK, WHITE, BLUE = (0x44, 0x44, 0x44), (0xEE, 0xEE, 0xEE), (0x42, 0x85, 0xF4)
ICONS = [
 ('normal_back', 'back', DARK), ('normal_back_white', 'back', WHITE), ('normal_forward', 'forward', DARK),
 ('normal_forward_white', 'forward', WHITE), ('normal_refresh', 'refresh', DARK), ('normal_refresh_white', 'refresh', WHITE),
 ('close_24px', 'close', DARK), ('window_close_deep_1x', 'close', WHITE), ('home_blabk_64px', 'home', DARK),
 ('normal_home_white', 'home', WHITE), ('others/shield_50px', 'shield', DARK), ('normal_info_white', 'info', WHITE),
 ('password_50px', 'key', DARK), ('password_dark_50px', 'key', WHITE), ('others/search_page_50px', 'page_search', DARK),
 ('star_100px', 'star', DARK), ('star_filled_96px', 'star_filled', BLUE), ('star_w_100px', 'star', WHITE),
 ('search_48px', 'search', DARK), ('dark/search_64px', 'search', WHITE), ('kv_plugins_64px', 'plugins', DARK),
 ('dark/kv_plugins_white_64px', 'plugins', WHITE), ('others/smart_card_reader_with_usb_cable_50px', 'card', DARK),
 ('others/normal_favorite', 'favorite', DARK), ('dark/favorite_window_64px', 'favorite', WHITE),
 ('others/normal_history', 'history', DARK), ('dark/time_machine_64px', 'history', WHITE),
 ('download_cloud_64px', 'download', DARK), ('normal_download_white', 'download', WHITE),
 ('others/normal_camera', 'camera', DARK), ('dark/camera_64px', 'camera', WHITE), ('normal_notify', 'notify', DARK),
 ('dark/notification_64px', 'notify', WHITE), ('more_options_64px', 'more', DARK), ('normal_more_w', 'more', WHITE),
 ('chrome', 'chrome', BLUE), ('others/chrome_50px', 'chrome', DARK), ('dark/chrome_50px', 'chrome', WHITE),
 ('others/internet_explorer_50px', 'ie', DARK), ('dark/internet_explorer_50px', 'ie', WHITE),
 ('others/security_ssl_50px', 'shield_ok', (0x2E, 0x9E, 0x4F)), ('others/warning_shield_50px', 'warning', (0xE0, 0x8A, 0x00)),
 ('others/add_tab_50px', 'add_tab', DARK), ('others/new_window_50px', 'new_window', DARK), ('others/private_50px', 'private', DARK),
 ('others/time_machine_50px', 'history', DARK), ('others/downloads_folder_50px', 'download', DARK),
 ('others/print_50px', 'print', DARK), ('others/pdf_50px', 'pdf', (0xC6, 0x28, 0x28)), ('others/settings_50px', 'settings', DARK),
 ('others/help_50px', 'help', DARK), ('others/ccleaner_50px', 'cleaner', DARK), ('others/screenshot_50px', 'screenshot', DARK),
 ('others/video_record_50px', 'record', (0xC6, 0x28, 0x28)), ('others/art_track_50px', 'gif', DARK),
 ('others/lock_50px', 'lock', DARK), ('others/winrar_50px', 'winrar', DARK), ('others/sync_settings_50px', 'sync', DARK),
 ('others/feedback_50px', 'feedback', DARK), ('others/about_50px', 'about', DARK),
]
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'navibar.qrc'), 'w') as q:
    q.write('<RCC>\n    <qresource prefix="/">\n')
    for name, glyph, col in ICONS:
        draw(os.path.join(here, 'imgs', name + '.png'), G[glyph], col)
        q.write('        <file alias="Resources/imgs/%s.png">imgs/%s.png</file>\n' % (name, name))
    q.write('    </qresource>\n</RCC>\n')
